// zorvane-render --info
#include "tools/zorvane-render/Cli.h"

#include <cstdio>

namespace zorvane_render {

int run_info(const Cli& /*cli*/)
{
    std::fprintf(stderr, "zorvane-render: --info is not available in this build\n");
    return 1;
}

}  // namespace zorvane_render
