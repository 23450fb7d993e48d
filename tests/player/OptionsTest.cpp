/*
 * Checks the option text parsers table by table: scale mode words match in mixed or lower case and
 * give an empty optional when unknown, while alignment letters go through the parser and back to
 * text, so differently ordered spellings compare by one name.
 */
#include "engine/player/Options.h"

#include <gtest/gtest.h>

using namespace engine::player;

TEST(Options, ParsesTheControlsTextForms)
{
    struct Case {
        const char* text;
        std::optional<ScaleMode> mode;
    } cases[] = {
        {"ShowAll", ScaleMode::ShowAll}, {"noborder", ScaleMode::NoBorder}, {"ExactFit", ScaleMode::ExactFit},
        {"noScale", ScaleMode::NoScale}, {"stretch", std::nullopt},         {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_scale_mode(c.text), c.mode) << c.text;
}

TEST(Options, AlignmentLettersAndTheirNames)
{
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"LT", "LT"}, {"tl", "LT"}, {"TR", "TR"}, {"RT", "TR"}, {"LB", "LB"}, {"BR", "RB"},
        {"L", "L"},   {"B", "B"},   {"", ""},     {"xyz", ""},  {"LR", "L"},  {"TB", "T"},
    };
    // Opposite letters don't cancel out: "LR" comes back as "L" and "TB" as "T".
    for (const auto& c : cases) EXPECT_EQ(align_name(parse_align(c.text)), c.name) << c.text;
}
