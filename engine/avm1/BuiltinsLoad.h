// What XML, LoadVars and the clips' loading methods share: load requests
// that complete on a later frame, the text of a loaded file, the
// name=value decoding, and the custom request headers.
#pragma once

#include "engine/avm1/Vm.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::avm1 {

// The due time of a timer whose callback runs once the frame's scripts ran
// (deliver_after_scripts), or else with the next pass of the timers; no
// timer of a script is due before 0.
inline constexpr double kDueAfterScripts = -1;

// Starts loading `url` for `target` (a LoadVars or XML object): it is marked
// not loaded now, and on a later frame its _bytesLoaded and _bytesTotal are
// set and target.onData(text) runs, or target.onData() with nothing when
// the file can't be had. False when target is no object.
bool start_load(Vm& vm, Value target, std::string_view url);

// loadMovie, loadMovieNum and unloadMovie as GetURL2 asks for them (see
// load_from_url); BuiltinsMovieClipLoader.cpp.
void start_movie_load(Vm& vm, std::string_view url, std::string_view target, Object* base, int flags);

// How a loaded file without a byte order mark is read: as UTF-8 (SWF 6
// and later), in the system code page, taken as Windows-1252 (SWF 5 and
// older), or, with System.useCodepage set, as whichever of UTF-8,
// Shift-JIS and the code page the bytes read as best.
enum class TextEncoding : std::uint8_t { Utf8, Codepage, Guess };

// The text scripts see of a loaded file, as UTF-8: a UTF-8 byte order mark
// is dropped and UTF-16 with a byte order mark is converted; the rest goes
// by `encoding`.
std::string loaded_text(const std::vector<std::uint8_t>& bytes, TextEncoding encoding = TextEncoding::Utf8);

// "a=1&b=2" into properties of `target`: names and values unescaped, a pair
// without '=' has an empty value, one with an empty name is dropped, a
// later pair of the same name wins.
void decode_variables(Vm& vm, Value target, std::string_view text);

// Sets a property the runtime keeps on loading objects (loaded,
// _bytesLoaded, ...): written like a script would, then hidden from for..in.
void set_load_property(Vm& vm, Value target, std::string_view name, Value v);

// addRequestHeader(name, value) or addRequestHeader([name, value, ...]):
// string pairs pushed onto this._customHeaders.
// send(url, window): hands the request to the host as a POST; false
// without a url or when `self` can't send.
Value send_request(Vm& vm, bool can_send, CallArgs args);
// The default onData: without text, onLoad(false); otherwise `reader`
// (decode or parseXML) takes the text, `loaded` is set and onLoad(true) runs.
void deliver_loaded_text(Vm& vm, Value self, Value text, std::string_view reader);
Value add_request_header(Vm& vm, Value self, CallArgs args);

// getBytesLoaded / getBytesTotal: what the last load reported.
Value get_bytes_loaded(Vm& vm, Value self, CallArgs args);
Value get_bytes_total(Vm& vm, Value self, CallArgs args);

// load(url) with `self` as the loading object: what LoadVars.load does,
// for any object (the runtime's native 301, 0 gives it to SWF 5 movies).
Value load_into(Vm& vm, Value self, CallArgs args);

// LoadVars; XML's installer calls it.
void install_loadvars_builtins(Vm& vm);

} // namespace engine::avm1
