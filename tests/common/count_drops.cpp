// velmora_count_drops PICTURE: prints how many drops a screenshot of the saver shows, counted as
// the tests count them, and on the error output how many pixels are neither black nor a drop's.
// scripts/show.sh tells its screenshot's count with it.

#include "drop_census.h"

#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_count_drops PICTURE\n");
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "velmora_count_drops: cannot read %s\n", argv[1]);
        return 1;
    }
    const DropCensus census = takeDropCensus(picture);
    std::printf("%d\n", census.drops);
    if (census.foreignPixels > 0)
        std::fprintf(stderr, "%d pixels are neither black nor a drop's grey\n",
                     census.foreignPixels);
    return 0;
}
