// Writes the application's icon into a hicolor theme folder: drav.png at each size given, drawn
// from the same paw the windows paint, and the scalable drav.svg.
//   drav_make_icons <folder> <size>...
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hud/AppIcon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <size>...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (int i = 2; i < argc; ++i) {
        const int side = std::atoi(argv[i]);
        if (side <= 0) {
            std::fprintf(stderr, "drav_make_icons: not a size: %s\n", argv[i]);
            return 2;
        }
        const auto size = std::to_string(side);
        const auto apps = folder / (size + "x" + size) / "apps";
        std::filesystem::create_directories(apps);
        const auto file = apps / "drav.png";
        if (!drav::appIconImage(side).save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "drav_make_icons: could not write %s\n", file.c_str());
            return 1;
        }
    }
    const auto scalable = folder / "scalable" / "apps";
    std::filesystem::create_directories(scalable);
    std::ofstream svg(scalable / "drav.svg", std::ios::binary | std::ios::trunc);
    svg << drav::appIconSvg(256);
    svg.close();
    if (!svg) {
        std::fprintf(stderr, "drav_make_icons: could not write %s\n",
                     (scalable / "drav.svg").c_str());
        return 1;
    }
    return 0;
}
