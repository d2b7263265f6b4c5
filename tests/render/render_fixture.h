// Surfaces for the render tests: a 640 x 480 composition surface and small sheets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/display.h"

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateDisplayObject(&dd_), 1);
        work_ = CreateSurface(dd_, SCREEN_WIDTH, SCREEN_HEIGHT);
        ASSERT_NE(work_, nullptr);
        Fill(work_, 0xEE);
    }
    void TearDown() override {
        for (Surface*& s : sheets_) ReleaseSurface(&s);
        ReleaseSurface(&work_);
        ReleaseDisplayObject(&dd_);
    }

    // A sheet whose pixel (x, y) is pattern(x, y).
    template <typename F>
    Surface* Sheet(int32_t w, int32_t h, F pattern) {
        Surface* s = CreateSurface(dd_, w, h);
        EXPECT_NE(s, nullptr);
        for (int32_t y = 0; y < h; y++) {
            for (int32_t x = 0; x < w; x++) s->pixels[y * s->pitch + x] = pattern(x, y);
        }
        sheets_.push_back(s);
        return s;
    }

    static void Fill(Surface* s, uint8_t v) {
        for (int32_t y = 0; y < s->height; y++) {
            for (int32_t x = 0; x < s->width; x++) s->pixels[y * s->pitch + x] = v;
        }
    }
    static uint8_t At(const Surface* s, int32_t x, int32_t y) {
        return s->pixels[y * s->pitch + x];
    }

    // The composition surface as a tightly packed copy, to compare against a reference.
    static std::vector<uint8_t> Pixels(const Surface* s) {
        std::vector<uint8_t> out(static_cast<size_t>(s->width) * s->height);
        for (int32_t y = 0; y < s->height; y++) {
            for (int32_t x = 0; x < s->width; x++) out[y * s->width + x] = At(s, x, y);
        }
        return out;
    }

    DisplayDevice* dd_ = nullptr;
    Surface* work_ = nullptr;
    std::vector<Surface*> sheets_;
};
