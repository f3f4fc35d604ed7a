// A shared object without PlugInMain: the host must skip it.
extern "C" __attribute__((visibility("default"))) int NotAPlugIn() { return 0; }
