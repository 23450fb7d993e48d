// First cut of the player: knows the container's signature and paints the
// background. The display and timeline work replaces the inside of Impl;
// the public interface in Player.h stays.
#include "engine/player/Player.h"

#include <fstream>
#include <iterator>

namespace engine::player {

struct Player::Impl {
    Host& host;
    Options options;
    render::Surface surface;
    bool loaded = false;
    bool playing = false;
    bool needs_paint = true;
    std::vector<std::uint8_t> bytes;
    int version = 0;

    Impl(Host& h, Options o) : host(h), options(std::move(o)) {}
};

Player::Player(Host& host, Options options) : m_impl(std::make_unique<Impl>(host, std::move(options))) {}
Player::~Player() = default;

Result<void> Player::load_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        unload();
        m_impl->host.status("cannot open " + path);
        return Error::plain(ErrorKind::Io, "cannot open " + path);
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return load_bytes(std::move(bytes), path);
}

Result<void> Player::load_bytes(std::vector<std::uint8_t> bytes, const std::string& /*url*/)
{
    unload();
    if (bytes.size() < 8 || !((bytes[0] == 'F' || bytes[0] == 'C' || bytes[0] == 'Z') && bytes[1] == 'W' && bytes[2] == 'S')) {
        m_impl->host.status("not a SWF movie");
        return Error::plain(ErrorKind::Corrupted, "not a SWF movie");
    }
    m_impl->version = bytes[3];
    m_impl->bytes = std::move(bytes);
    m_impl->loaded = true;
    m_impl->playing = m_impl->options.play;
    m_impl->needs_paint = true;
    return {};
}

void Player::unload()
{
    m_impl->loaded = false;
    m_impl->bytes.clear();
    m_impl->version = 0;
    m_impl->needs_paint = true;
}

bool Player::loaded() const { return m_impl->loaded; }
const Options& Player::options() const { return m_impl->options; }
void Player::set_options(const Options& options) { m_impl->options = options; m_impl->needs_paint = true; }
void Player::set_quality(Quality quality) { m_impl->options.quality = quality; m_impl->needs_paint = true; }
void Player::set_loop(bool loop) { m_impl->options.loop = loop; }

void Player::set_viewport(int width, int height)
{
    if (width == m_impl->surface.width() && height == m_impl->surface.height()) return;
    m_impl->surface.resize(width, height);
    m_impl->needs_paint = true;
}

bool Player::advance(double /*ms*/) { return m_impl->needs_paint; }
double Player::next_event_ms() const { return 1000.0 / 12.0; }

render::Surface& Player::render()
{
    if (m_impl->needs_paint) {
        const std::uint32_t c = background_color();
        m_impl->surface.clear(std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255);
        m_impl->needs_paint = false;
    }
    return m_impl->surface;
}

void Player::play() { m_impl->playing = m_impl->loaded; }
void Player::stop() { m_impl->playing = false; }
bool Player::playing() const { return m_impl->playing; }
void Player::rewind() { m_impl->playing = false; }
void Player::forward() { m_impl->playing = false; }
void Player::back() { m_impl->playing = false; }
void Player::zoom(double /*factor*/) {}
void Player::show_all() {}

void Player::mouse_move(double, double) {}
void Player::mouse_down(double, double, MouseButton) {}
void Player::mouse_up(double, double, MouseButton) {}
void Player::mouse_leave() {}
void Player::key_down(int, std::uint32_t) {}
void Player::key_up(int, std::uint32_t) {}

int Player::swf_version() const { return m_impl->version; }
int Player::frame_count() const { return 0; }
int Player::current_frame() const { return m_impl->loaded ? 1 : 0; }
double Player::frame_rate() const { return 12.0; }
double Player::stage_width() const { return 0; }
double Player::stage_height() const { return 0; }
std::uint32_t Player::background_color() const
{
    if (m_impl->options.bgcolor) return *m_impl->options.bgcolor & 0xFFFFFF;
    return 0xFFFFFF;
}

}  // namespace engine::player
