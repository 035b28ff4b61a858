#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "BusyScene.h"
#include "BusyTexture.h"
#include "tests/support/XTestClient.h"

namespace dovrel::bench {

// Screens that change less than every picture, drawn into an X server with server-side copies and fills:
// a terminal whose text scrolls a line at a time, 30 to 45 lines a second (a new rate each second); a
// video in a window (960x540 of the busy texture panning, 30 pictures a second) on a still desktop; a
// still desktop with a cursor that blinks twice a second; a slideshow (the video's window showing another
// part of the texture five times a second). "busy" is BusyScene, the whole screen moving at 60.
enum class Screen { busy, terminal, video, cursor, slideshow };

inline Screen screenNamed(const std::string& name) {
    if (name == "terminal") return Screen::terminal;
    if (name == "video") return Screen::video;
    if (name == "cursor") return Screen::cursor;
    if (name == "slideshow") return Screen::slideshow;
    return Screen::busy;
}

inline const char* screenWords(Screen s) {
    switch (s) {
    case Screen::terminal: return "a terminal scrolling 30-45 lines a second";
    case Screen::video: return "a 960x540 video at 30 pictures a second in a still desktop";
    case Screen::cursor: return "a still desktop with a cursor blinking twice a second";
    case Screen::slideshow: return "a 960x540 slideshow, a new picture five times a second, in a still desktop";
    case Screen::busy: break;
    }
    return "a busy desktop, the whole screen moving at 60 pictures a second";
}

class QuietScene {
public:
    QuietScene(const std::string& display, int width, int height, Screen kind)
        : client_(display), w_(width), h_(height), kind_(kind) {
        if (!client_.ok()) return;
        // The desktop: a gradient in bands and two windows.
        for (int y = 0; y < h_; y += 40)
            client_.fill(0, y, w_, 40, static_cast<uint32_t>(0x203040 + (y * 64 / h_) * 0x010101), false);
        client_.fill(60, 60, 900, 700, 0x1E1E1E, false);
        client_.fill(1000, 120, 820, 820, 0xE8E8E8, false);
        if (kind_ == Screen::video || kind_ == Screen::slideshow) {
            xcb_connection_t* c = client_.connection();
            texture_ = xcb_generate_id(c);
            xcb_create_pixmap(c, 24, texture_, client_.root(), 2 * videoW, 2 * videoH);
            gc_ = xcb_generate_id(c);
            xcb_create_gc(c, gc_, texture_, 0, nullptr);
            std::mt19937 rng(42);
            std::vector<uint32_t> row(2 * videoW);
            for (int y = 0; y < 2 * videoH; ++y) {
                for (int x = 0; x < 2 * videoW; ++x)
                    row[static_cast<std::size_t>(x)] = busyTexturePixel(x, y, 2 * videoW, 2 * videoH, rng);
                xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, texture_, gc_, 2 * videoW, 1, 0, static_cast<int16_t>(y), 0,
                              24, static_cast<uint32_t>(row.size() * 4), reinterpret_cast<const uint8_t*>(row.data()));
            }
        }
        client_.sync();
        thread_ = std::thread([this] { run(); });
    }
    ~QuietScene() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    static constexpr uint16_t videoW = 960, videoH = 540;
    static constexpr int line = 18;

    void run() {
        xcb_connection_t* c = client_.connection();
        const xcb_gcontext_t screenGc = xcb_generate_id(c);
        xcb_create_gc(c, screenGc, client_.root(), 0, nullptr);
        std::mt19937 rng(7);
        auto next = std::chrono::steady_clock::now();
        auto second = next;
        int perSecond = 30;
        for (int t = 0; !stop_; ++t) {
            Duration interval = std::chrono::milliseconds(33);
            if (kind_ == Screen::terminal) {
                if (std::chrono::steady_clock::now() >= second) {
                    perSecond = std::uniform_int_distribution<int>(30, 45)(rng);
                    second += std::chrono::seconds(1);
                }
                interval = std::chrono::microseconds(1000000 / perSecond);
                // The terminal window's text moves up a line; a new line of "glyphs" comes in below.
                xcb_copy_area(c, client_.root(), client_.root(), screenGc, 60, 60 + line, 60, 60, 900, 700 - line);
                client_.fill(60, 60 + 700 - line, 900, line, 0x1E1E1E, false);
                for (int x = 64; x < 940; x += 9)
                    if (rng() % 5 != 0) client_.fill(x, 60 + 700 - line + 3, 7, 12, 0xC8C8C8, false);
            } else if (kind_ == Screen::video || kind_ == Screen::slideshow) {
                const bool slides = kind_ == Screen::slideshow;
                if (slides) interval = std::chrono::milliseconds(200);
                const int ox = slides ? static_cast<int>(rng() % videoW) : (t * 7) % videoW;
                const int oy = slides ? static_cast<int>(rng() % videoH) : (t * 4) % videoH;
                xcb_copy_area(c, texture_, client_.root(), screenGc, static_cast<int16_t>(ox), static_cast<int16_t>(oy),
                              480, 270, videoW, videoH);
            } else {
                interval = std::chrono::milliseconds(500);
                client_.fill(1040, 160, 10, 20, t % 2 ? 0x202020 : 0xE8E8E8, false);
            }
            client_.sync();
            next += interval;
            std::this_thread::sleep_until(next);
        }
    }

    using Duration = std::chrono::steady_clock::duration;
    test::XTestClient client_;
    int w_, h_;
    Screen kind_;
    xcb_pixmap_t texture_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A painter process's whole life: the pointer out of the way in the bottom right corner, then the scene
// until the parent goes (which ends it).
[[noreturn]] inline void runScenePainter(const std::string& display, int width, int height, Screen kind) {
    if (kind == Screen::busy) runBusyPainter(display, width, height);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    {
        test::XTestClient pointer(display);
        pointer.movePointer(width - 10, height - 10);
    }
    QuietScene scene(display, width, height, kind);
    for (;;)
        ::pause();
}

} // namespace dovrel::bench
