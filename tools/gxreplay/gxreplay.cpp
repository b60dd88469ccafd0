// gxreplay: rasterises a saved GX command stream into PNG pictures.
//
//   gxreplay STREAM DIR
//
// Every displayed frame (each display copy) of the stream becomes
// DIR/frame_NNNNN.png, numbered from 0; DIR is made when missing.
#include "sdk/gx/rast/rast_output.h"
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <cstring>

namespace {

const char* kUsage =
    "usage: gxreplay STREAM DIR\n"
    "       gxreplay --help\n"
    "\n"
    "Rasterises a saved GX command stream (GXControlSaveStream) and writes\n"
    "each displayed frame to DIR/frame_NNNNN.png (RGB), numbered from 0.\n"
    "DIR is made when it does not exist.\n";

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (argc != 3)
        return toolUsageError("gxreplay", "takes a stream file and a folder");
    CRastPngFolder folder;
    HostString error;
    if (!folder.init(argv[2], error))
        return toolFailure("gxreplay", toolQuoted(argv[2]) + ": " + error);
    if (!rastReplayStreamFile(argv[1], CRastPngFolder::sink, &folder, error))
        return toolFailure("gxreplay", toolQuoted(argv[1]) + ": " + error);
    if (!folder.fault().empty())
        return toolFailure("gxreplay", folder.fault());
    std::printf("gxreplay: %u frames written to %s\n", folder.written(), argv[2]);
    return 0;
}
