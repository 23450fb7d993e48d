// zorvane-render --trace
#include "tools/zorvane-render/Cli.h"

#include <cstdio>

namespace zorvane_render {

int run_trace(const Cli& /*cli*/)
{
    std::fprintf(stderr, "zorvane-render: --trace is not available in this build\n");
    return 1;
}

}  // namespace zorvane_render
