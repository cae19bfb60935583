#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace quelm::bench {

// What /proc/self/status gives for `field` ("VmRSS:", "RssFile:", "VmHWM:", in kB), in MB; 0 when absent.
inline double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}

}  // namespace quelm::bench
