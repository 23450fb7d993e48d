/*
 * Converts between stored and plain forms of a movie. On opening, the signature picks a decoder,
 * which appends to a buffer already holding the 8-byte header, so decoded offsets equal those of a
 * plain file. Both decoders share one pattern: grow the buffer, decode into the free part, count
 * what arrived, and stop at the target length or at the first problem. The error kind carries
 * meaning between them and open_container: Corrupted discards the result, while Truncated keeps
 * the decoded part. Writing goes the other way, from a plain movie to a header plus packed body.
 */
#include "engine/format/Container.h"

#include "engine/Limits.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace engine::format {

namespace {

uint32_t read_u32le(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void put_u32le(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Grows `out` toward `target` bytes as the stream delivers them, so a small
// file that declares a huge length costs only what it decodes to.
void grow(Bytes& out, std::size_t used, std::size_t target)
{
    // Doubles what is used, with a floor of 64 KiB and a ceiling of target: 100 KiB used of a 1
    // MiB target asks for 200 KiB. As callers start at 8 and loop only while used < target, there
    // is room for at least one more byte.
    std::size_t want = std::min(target, std::max<std::size_t>(used * 2, 64 * 1024));
    if (out.size() < want) out.resize(want);
}

// Appends after the `start` bytes already in out and stops at target even if the stream would go
// on. Only a failure to start is Corrupted; anything later is Truncated, so that the caller keeps
// the bytes decoded so far.
std::optional<Error> inflate_into(
    std::span<const uint8_t> in, Bytes& out, std::size_t start, std::size_t target)
{
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK) return Error::plain(ErrorKind::Corrupted, "zlib could not start");
    zs.next_in = const_cast<Bytef*>(in.data());
    // zlib counts input in a uInt, so a larger size is clamped here; a bare conversion would wrap
    // to a small number.
    zs.avail_in = uInt(std::min<std::size_t>(in.size(), 0xFFFFFFFFu));
    std::size_t used = start;
    std::optional<Error> problem;
    while (used < target) {
        grow(out, used, target);
        // grow may have moved the storage, so the output pointer is taken afresh on each pass.
        zs.next_out = out.data() + used;
        std::size_t room = std::min<std::size_t>(out.size() - used, 0x7FFFFFFF);
        zs.avail_out = uInt(room);
        int rc = inflate(&zs, Z_NO_FLUSH);
        // Counted before rc is looked at, because a call that ends or breaks the stream can still
        // have delivered bytes.
        used += room - zs.avail_out;
        if (rc == Z_STREAM_END) {
            if (used < target)
                problem = Error::at(
                    ErrorKind::Truncated, "the compressed stream ends before the declared length", used);
            break;
        }
        // Z_BUF_ERROR only says that no progress was possible. With the input used up the data is
        // short; with input left, the loop goes round again with fresh output room.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
            problem = Error::at(ErrorKind::Truncated, "the compressed data is cut short", used);
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            problem = Error::at(ErrorKind::Truncated,
                std::string("the compressed stream is damaged (") + (zs.msg ? zs.msg : "zlib") + ")", used);
            break;
        }
    }
    inflateEnd(&zs);
    // Cuts off the unfilled space that grow added, so out ends at the last decoded byte.
    out.resize(used);
    return problem;
}

// The LZMA counterpart of inflate_into, with the same rules for start, target and error kinds. The
// stream is raw LZMA1 without a header of its own, so the decoder must be set up from the five
// property bytes.
std::optional<Error> unlzma_into(std::span<const uint8_t> props, std::span<const uint8_t> in, Bytes& out,
    std::size_t start, std::size_t target)
{
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, props.data(), props.size()) != LZMA_OK)
        return Error::at(ErrorKind::Corrupted, "bad LZMA properties", 12);
    // The output never exceeds `target`, so a larger dictionary buys nothing and
    // a hostile header could ask for gigabytes.
    auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
    // Holds the cap between LZMA_DICT_SIZE_MIN and 1 GiB. With a target of 10 MiB, properties that
    // ask for 64 MiB get 10 MiB.
    uint32_t cap
        = uint32_t(std::max<std::size_t>(std::min<std::size_t>(target, 1u << 30), LZMA_DICT_SIZE_MIN));
    if (opts->dict_size > cap) opts->dict_size = cap;
    lzma_stream ls = LZMA_STREAM_INIT;
    lzma_ret rc = lzma_raw_decoder(&ls, filters);
    // lzma_properties_decode allocated these options and left them to the caller. Freeing them
    // before rc is tested covers both outcomes.
    free(filters[0].options);
    if (rc != LZMA_OK) return Error::at(ErrorKind::Corrupted, "LZMA could not start", 12);
    ls.next_in = in.data();
    ls.avail_in = in.size();
    std::size_t used = start;
    std::optional<Error> problem;
    while (used < target) {
        grow(out, used, target);
        ls.next_out = out.data() + used;
        std::size_t room = out.size() - used;
        ls.avail_out = room;
        rc = lzma_code(&ls, LZMA_RUN);
        used += room - ls.avail_out;
        if (rc == LZMA_STREAM_END) {
            if (used < target)
                problem = Error::at(
                    ErrorKind::Truncated, "the compressed stream ends before the declared length", used);
            break;
        }
        // Free output space with no input left means the decoder is waiting for bytes that do not
        // exist. Had the output been full instead, another pass with a larger buffer could still
        // yield data.
        if (rc == LZMA_OK && ls.avail_in == 0 && ls.avail_out != 0) {
            problem = Error::at(ErrorKind::Truncated, "the compressed data is cut short", used);
            break;
        }
        if (rc != LZMA_OK) {
            problem = Error::at(ErrorKind::Truncated, "the LZMA stream is damaged", used);
            break;
        }
    }
    lzma_end(&ls);
    out.resize(used);
    return problem;
}

} // namespace

const char* compression_signature(Compression c)
{
    switch (c) {
    case Compression::None:
        return "FWS";
    case Compression::Zlib:
        return "CWS";
    case Compression::Lzma:
        return "ZWS";
    }
    return "FWS";
}

Result<Container> open_container(std::span<const uint8_t> file)
{
    if (file.size() < 3)
        return Error::plain(ErrorKind::Truncated, "not a SWF file: shorter than its signature");
    Container c;
    if (std::memcmp(file.data(), "FWS", 3) == 0)
        c.compression = Compression::None;
    else if (std::memcmp(file.data(), "CWS", 3) == 0)
        c.compression = Compression::Zlib;
    else if (std::memcmp(file.data(), "ZWS", 3) == 0)
        c.compression = Compression::Lzma;
    else
        return Error::plain(ErrorKind::Corrupted, "not a SWF file: the signature is none of FWS, CWS, ZWS");
    // Checked after the signature, so five bytes beginning with FWS are reported as a short
    // header, and five other bytes as not a SWF file.
    if (file.size() < 8) return Error::plain(ErrorKind::Truncated, "the SWF header is cut short");
    c.version = file[3];
    c.declared_length = read_u32le(file.data() + 4);
    if (c.declared_length < 8)
        return Error::at(ErrorKind::Corrupted, "the declared file length is less than the header", 4);

    // Only the working target is lowered to the limit; declared_length keeps the value from the
    // file.
    std::size_t target = c.declared_length;
    std::optional<Error> cap;
    if (target > limits::kMaxMovieBytes) {
        target = limits::kMaxMovieBytes;
        cap = Error::at(ErrorKind::TooLarge,
            "the movie is longer than the largest we accept; the rest is ignored", target);
    }

    c.data.assign(file.begin(), file.begin() + 8);
    std::memcpy(c.data.data(), "FWS", 3);
    std::optional<Error> problem;
    switch (c.compression) {
    case Compression::None: {
        std::size_t n = std::min(file.size(), target);
        // Replaces the seeded header together with the body. The signature needs no rewriting
        // here, as this case is already FWS.
        c.data.assign(file.begin(), file.begin() + n);
        if (n < target)
            problem = Error::at(ErrorKind::Truncated, "the file ends before its declared length", n);
        break;
    }
    case Compression::Zlib:
        problem = inflate_into(file.subspan(8), c.data, 8, target);
        break;
    case Compression::Lzma: {
        // 17 is the 8-byte header, a 4-byte compressed size and 5 property bytes. The size field
        // is passed over: the decoder gets everything from byte 17 on and stops by itself.
        if (file.size() < 17) return Error::plain(ErrorKind::Truncated, "the LZMA header is cut short");
        problem = unlzma_into(file.subspan(12, 5), file.subspan(17), c.data, 8, target);
        break;
    }
    }
    // A stream that cannot even start is no movie; one that breaks later
    // leaves what decoded.
    if (problem && problem->kind == ErrorKind::Corrupted) return *problem;
    // A decoding problem takes precedence over the size cap, since it stopped the data before the
    // capped target was reached.
    c.truncation = problem ? problem : cap;
    return c;
}

Result<Bytes> write_container(std::span<const uint8_t> plain, Compression compression)
{
    if (plain.size() < 8) return Error::plain(ErrorKind::Corrupted, "a movie needs its 8-byte header");
    if (plain.size() > 0xFFFFFFFFu) return Error::plain(ErrorKind::TooLarge, "a movie is at most 4 GiB");
    Bytes out(plain.begin(), plain.begin() + 8);
    std::memcpy(out.data(), compression_signature(compression), 3);
    // The length field counts the whole uncompressed movie, header included, whichever compression
    // is used.
    put_u32le(out.data() + 4, uint32_t(plain.size()));
    auto body = plain.subspan(8);
    switch (compression) {
    case Compression::None:
        out.insert(out.end(), body.begin(), body.end());
        break;
    case Compression::Zlib: {
        // compressBound gives the worst case. compress2 then overwrites len with the real size, to
        // which the buffer is trimmed.
        uLongf len = compressBound(uLong(body.size()));
        out.resize(8 + len);
        if (compress2(out.data() + 8, &len, body.data(), uLong(body.size()), Z_BEST_COMPRESSION) != Z_OK)
            return Error::plain(ErrorKind::Corrupted, "zlib could not compress");
        out.resize(8 + len);
        break;
    }
    case Compression::Lzma: {
        lzma_options_lzma opts;
        if (lzma_lzma_preset(&opts, 6)) return Error::plain(ErrorKind::Corrupted, "LZMA preset missing");
        lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &opts }, { LZMA_VLI_UNKNOWN, nullptr } };
        uint8_t props[5];
        if (lzma_properties_encode(&filters[0], props) != LZMA_OK)
            return Error::plain(ErrorKind::Corrupted, "LZMA properties");
        lzma_stream ls = LZMA_STREAM_INIT;
        if (lzma_raw_encoder(&ls, filters) != LZMA_OK)
            return Error::plain(ErrorKind::Corrupted, "LZMA could not start");
        Bytes packed(body.size() + body.size() / 2 + 1024);
        ls.next_in = body.data();
        ls.avail_in = body.size();
        ls.next_out = packed.data();
        ls.avail_out = packed.size();
        lzma_ret rc;
        // LZMA_OK under LZMA_FINISH means the encoder ran out of output space before finishing, so
        // the buffer doubles and the call repeats until another code comes back.
        while ((rc = lzma_code(&ls, LZMA_FINISH)) == LZMA_OK) {
            // Worked out before the resize, because avail_out relates to the old size and the
            // resize may move the storage.
            std::size_t used = packed.size() - ls.avail_out;
            packed.resize(packed.size() * 2);
            ls.next_out = packed.data() + used;
            ls.avail_out = packed.size() - used;
        }
        std::size_t used = packed.size() - ls.avail_out;
        lzma_end(&ls);
        if (rc != LZMA_STREAM_END) return Error::plain(ErrorKind::Corrupted, "LZMA could not compress");
        packed.resize(used);
        uint8_t len[4];
        // Counts the packed stream alone, without the five property bytes that follow this field.
        put_u32le(len, uint32_t(packed.size()));
        out.insert(out.end(), len, len + 4);
        out.insert(out.end(), props, props + 5);
        out.insert(out.end(), packed.begin(), packed.end());
        break;
    }
    }
    return out;
}

} // namespace engine::format
