// The XML text reader behind XML.parseXML: one forward pass over the source
// that reports elements, text and declarations to a sink as it meets them,
// and the escaping that XMLNode.toString writes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::avm1::xml {

// XML.status after a parse: the first problem found (parsing stops there and
// keeps what it built so far).
enum class Status : int {
    Ok = 0,
    CdataUnterminated = -2,
    DeclUnterminated = -3,
    DoctypeUnterminated = -4,
    CommentUnterminated = -5,
    ElementMalformed = -6,
    OutOfMemory = -7,
    AttributeUnterminated = -8,
    StartWithoutEnd = -9,
    EndWithoutStart = -10,
};

struct Attribute {
    std::string name;
    std::string value; // entities decoded
};

// The tree builder. Calls arrive in document order; a sink that returns false
// stops the parse with OutOfMemory (its node budget ran out).
class ParseSink {
public:
    virtual ~ParseSink() = default;
    virtual bool start_element(std::string_view name, std::vector<Attribute>& attributes) = 0;
    virtual void end_element() = 0;
    // Character data between tags (decoded) or a CDATA section (as written).
    virtual bool text(std::string&& text, bool cdata) = 0;
    // "<?...?>" and "<!DOCTYPE ...>" as written, markers included.
    virtual void xml_decl(std::string_view raw) = 0;
    virtual void doctype(std::string_view raw) = 0;
};

// Parses `src` into `sink`. Iterative and linear in the source length: the
// only state that grows with nesting is the stack of open element names.
Status parse(std::string_view src, ParseSink& sink);

// &amp; &lt; &gt; &quot; &apos; and &#N; / &#xN; become their characters
// (numeric ones as UTF-8); anything else stays as written.
std::string decode_entities(std::string_view s);

// The five markup characters as entities, for text and attribute values.
void append_escaped(std::string& out, std::string_view s);

// One code point as UTF-8.
void append_utf8(std::string& out, uint32_t cp);

} // namespace engine::avm1::xml
