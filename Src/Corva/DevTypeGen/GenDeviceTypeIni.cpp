// Writes "DeviceType.ini" (section Type, code = name, UTF-8) from the device type table, for the
// discovery dialog. Usage: gen_devtype_ini <output file>
#include "DevTypeNames.h"
#include <cstdio>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_devtype_ini <DeviceType.ini>\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    // Shipped with the program: read by every account that runs it, whatever the builder's umask.
    if (::fchmod(fileno(f), 0644) != 0) {
        std::perror(argv[1]);
        std::fclose(f);
        return 1;
    }
    std::fprintf(f, "; Names of the device type codes shown by the discovery dialog (written by the build from\n"
                    "; the table the device list uses).\n[Type]\n");
    for (const CDevTypeName& r : kDevTypeNames)
        for (int code = r.nFirst; code <= r.nLast; ++code)
            std::fprintf(f, "%d=%s\n", code, r.pName);
    return std::fclose(f) == 0 ? 0 : 1;
}
