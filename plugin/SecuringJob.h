// The securing job: one job block's document opened, secured, given or rid of
// thumbnails, saved and closed through the host's tables.
#pragma once
