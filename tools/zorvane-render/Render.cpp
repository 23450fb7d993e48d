// zorvane-render: rendering frames to PNG
#include "tools/zorvane-render/Cli.h"

#include <cstdio>

namespace zorvane_render {

int run_render(const Cli& /*cli*/)
{
    std::fprintf(stderr, "zorvane-render: --render is not available in this build\n");
    return 1;
}

}  // namespace zorvane_render
