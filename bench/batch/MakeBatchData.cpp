// bench_batch_data: the data sets of the batch benchmark, written with libqpdf.
//
//   bench_batch_data small  FOLDER COUNT            COUNT one-page text files
//   bench_batch_data pages  FOLDER COUNT PAGES      COUNT text files of PAGES pages
//   bench_batch_data images FOLDER COUNT MEGABYTES  COUNT files of about MEGABYTES
//                                                   each, a 1 MB image a page
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FixtureFactory.h"

namespace {

using Handle = QPDFObjectHandle;

// The index is padded to four digits so that name order is also creation order up to 9999: kind
// "small" and index 7 give small-0007.pdf in the folder.
std::string Name(const std::string& folder, const char* kind, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%s-%04d.pdf", kind, index);
    return folder + "/" + name;
}

// A 600 x 580 RGB image of noise, Flate-compressed as a photograph would be
// stored: the writer passes it through, as it would a JPEG.
Handle NoiseImage(QPDF& pdf, uint64_t& seed) {
    // Three bytes a pixel make 600 x 580 x 3 = 1,044,000 bytes. Noise hardly shrinks under
    // deflate, so each image stays about 1 MB and a file's page count is also its size in
    // megabytes.
    const int width = 600, height = 580;
    std::string pixels(static_cast<size_t>(width) * height * 3, '\0');
    for (auto& c : pixels) {
        // A xorshift step, which must not start from zero, since zero would stay zero. The seed is
        // the caller's own variable, so the next image goes on from where this one ended and no
        // page repeats another.
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        c = static_cast<char>(seed & 0xFF);
    }
    Pl_Buffer compressed("image");
    Pl_Flate flate("image", &compressed, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(pixels.data()), pixels.size());
    // Deflate holds back data until it is finished; the buffer can be taken only after this call.
    flate.finish();
    Handle image = Handle::newStream(&pdf);
    // The bytes are already deflated, so the stream is labelled with that filter, and null stands
    // for no decode parameters.
    image.replaceStreamData(compressed.getBufferSharedPointer(), Handle::newName("/FlateDecode"),
                            Handle::newNull());
    Handle dict = image.getDict();
    dict.replaceKey("/Type", Handle::newName("/XObject"));
    dict.replaceKey("/Subtype", Handle::newName("/Image"));
    dict.replaceKey("/Width", Handle::newInteger(width));
    dict.replaceKey("/Height", Handle::newInteger(height));
    dict.replaceKey("/ColorSpace", Handle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", Handle::newInteger(8));
    return image;
}

// The seed is taken by value and advanced from page to page, so the same seed and page count give
// the same images on every run.
void WriteImageFile(const std::string& path, int pages, uint64_t seed) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    for (int i = 0; i < pages; ++i) {
        // Parsed anew for each page, so that each page's /Im1 names its own image.
        Handle resources = Handle::parse("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/Im1", NoiseImage(pdf, seed));
        // The page tree refers to its pages by reference, so the page has to be an indirect
        // object.
        Handle page = pdf.makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        // The matrix stretches the unit square of the image to 600 x 580 points, one pixel a
        // point, centred on the page: 6 + 600 + 6 = 612 and 106 + 580 + 106 = 792.
        page.replaceKey("/Contents", Handle::newStream(&pdf, "q 600 0 0 580 6 106 cm /Im1 Do Q\n"));
        page.replaceKey("/Resources", resources);
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    // argc counts the program's name too: "small" needs four entries, the other two kinds a fifth
    // for the size.
    if (argc < 4 || (kind != "small" && kind != "pages" && kind != "images") || (kind != "small" && argc < 5)) {
        std::fprintf(stderr, "usage: bench_batch_data small|pages|images FOLDER COUNT [PAGES|MEGABYTES]\n");
        return 2;
    }
    const std::string folder = argv[2];
    const int count = std::atoi(argv[3]);
    const int size = argc > 4 ? std::atoi(argv[4]) : 1;
    try {
        for (int i = 0; i < count; ++i) {
            const std::string path = Name(folder, kind.c_str(), i);
            if (kind == "small") {
                fixtures::WriteTextPdf(path, 1, "one-page file " + std::to_string(i));
            } else if (kind == "pages") {
                fixtures::WriteTextPdf(path, size, "long file " + std::to_string(i));
            } else {
                // Adding the index gives every file its own noise, and the large constant keeps
                // the starting seed away from zero.
                WriteImageFile(path, size, 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(i));
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_batch_data: %s\n", e.what());
        return 1;
    }
    return 0;
}
