// The whole banner movie, written with engine/format's writer: the strip's
// bar, the three links in the pixel font, the separator rules and the version
// clip with its flickering icon, and the scripts that lay it out.
#pragma once

#include "engine/Result.h"
#include "engine/format/Basic.h"

#include <string>

namespace banner::generator {

// What the links say and where they go. Texts may use only the pixel font's
// characters and must fit their fields; the addresses stay on reserved
// example domains until the project has pages of its own.
struct BannerSettings {
    std::string release = "zorvane8"; // the query string of both links to the maker's pages
    std::string maker_blog = "https://example.com/blog/";
    std::string maker_home = "https://example.com/";
    std::string vendor_home = "https://example.org/";
    std::string credit_text = "made by lobzi";
    std::string maker_domain_text = "lobzi.com";
    std::string vendor_domain_text = "ombrelic.org";
};

// The HTML of one link field.
std::string link_html(const std::string& address, const std::string& text);

// The movie's bytes (an uncompressed SWF 8 file). Fails when a link text has
// a character the font cannot draw or does not fit its field.
engine::Result<engine::format::Bytes> banner_movie(const BannerSettings& settings = {});

} // namespace banner::generator
