// The emulated speaker: which port sequences sound a tone, and what it records.
#include "devices/busio_request.h"
#include "speaker_model.h"
#include "timeline_svg.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace pqbusio;

/// A model on a clock the test moves by hand.
struct ManualSpeaker {
    double now = 0;
    // The clock reads `now` through `this`, so a copied or moved ManualSpeaker would still follow
    // the original's `now`. Keep it where it was made.
    SpeakerModel model{[this] { return now; }};

    // WritePort returns 0 for an accepted write. A failed ASSERT_EQ leaves only this helper, so
    // the calling test carries on after it.
    void Write(uint16_t port, uint8_t value) { ASSERT_EQ(model.WritePort(port, value), 0u); }
    // The control word goes first because it sets how the count bytes after it are taken. With
    // 0xB6 the low byte comes before the high one, so {0xA9, 0x04} gives 0x04A9 = 1193.
    void Program(uint8_t control, std::initializer_list<uint8_t> countBytes) {
        Write(TIMER1_CONTROL_PORT, control);
        for (uint8_t byte : countBytes) {
            Write(TIMER1_DATA_PORT2, byte);
        }
    }
    // Sets or clears the gate and data bits together, since either one alone stays silent.
    void Speaker(bool on) { Write(SPEAKER_CONTROL_PORT, on ? 0x03 : 0x00); }
};

TEST(SpeakerModel, RecordsATonePerSwitchOnAndOffWithTheRealTimerClock) {
    ManualSpeaker s;
    s.Program(0xB6, {0xA9, 0x04});
    s.now = 10;
    s.Speaker(true);
    s.now = 160;
    s.Speaker(false);
    auto tones = s.model.Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].startMs, 10);
    EXPECT_EQ(tones[0].endMs, 160);
    EXPECT_EQ(tones[0].count, 1193u);
    // 1193182 / 1193 is about 1000.15 Hz, so the tone keeps the exact quotient and not the rounded
    // 1000.
    EXPECT_DOUBLE_EQ(tones[0].frequencyHz, 1193182.0 / 1193);
}

TEST(SpeakerModel, WhatSoundsAndWhatDoesNot) {
    struct Row {
        const char* name;
        uint8_t control;
        std::vector<uint8_t> countBytes;
        uint8_t speakerBits;
        uint32_t count; // 0: no tone
    };
    // In a control word bits 7-6 pick the channel, 5-4 the access mode, 3-1 the counting mode and
    // bit 0 BCD. So 0xB6 is channel 2, low then high byte, mode 3. A lone high byte 0x02 counts 2
    // * 256 = 512, and the BCD bytes 0x00, 0x10 are read as the decimal digits 1000.
    const Row rows[] = {
        {"gate without data bit stays silent", 0xB6, {0xA9, 0x04}, 0x01, 0},
        {"data bit without gate stays silent", 0xB6, {0xA9, 0x04}, 0x02, 0},
        {"only the low byte written: no full count yet", 0xB6, {0xA9}, 0x03, 0},
        {"low byte only access mode", 0x96, {0xC8}, 0x03, 200},
        {"high byte only access mode", 0xA6, {0x02}, 0x03, 512},
        {"count 0 means 65536", 0xB6, {0x00, 0x00}, 0x03, 65536},
        {"BCD counting", 0xB7, {0x00, 0x10}, 0x03, 1000},
        {"rate generator mode also gives a tone", 0xB4, {0xA9, 0x04}, 0x03, 1193},
        {"one-shot mode only clicks", 0xB2, {0xA9, 0x04}, 0x03, 0},
        {"a control word for channel 0 leaves channel 2 unprogrammed", 0x36, {0xA9, 0x04}, 0x03, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualSpeaker s;
        s.Write(TIMER1_CONTROL_PORT, row.control);
        for (uint8_t byte : row.countBytes) {
            s.Write(TIMER1_DATA_PORT2, byte);
        }
        s.Write(SPEAKER_CONTROL_PORT, row.speakerBits);
        s.now = 5;
        // No row switches the speaker off, so Finish is what ends a tone still sounding, here 5 ms
        // after it began.
        s.model.Finish();
        auto tones = s.model.Tones();
        if (row.count == 0) {
            EXPECT_TRUE(tones.empty());
        } else {
            // Guards tones[0] below. On failure it leaves the whole test, so the rows after it do
            // not run.
            ASSERT_EQ(tones.size(), 1u);
            EXPECT_EQ(tones[0].count, row.count);
        }
    }
}

TEST(SpeakerModel, NewCountWhileSoundingStartsANewTone) {
    ManualSpeaker s;
    s.Program(0xB6, {0xA9, 0x04});
    s.Speaker(true);
    s.now = 100;
    s.Program(0xB6, {0x54, 0x02}); // the control word stops the channel, the count restarts it
    s.now = 200;
    s.Speaker(false);
    auto tones = s.model.Tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].endMs, 100);
    EXPECT_EQ(tones[1].count, 0x254u);
    // The clock stands at 100 for the control word and both count bytes, so the second tone starts
    // at the very time the first ends.
    EXPECT_EQ(tones[1].startMs, 100);
    EXPECT_EQ(tones[1].endMs, 200);
}

TEST(SpeakerModel, SpeakerPortKeepsItsUpperBitsAndTellsListenersOfEachTone) {
    SpeakerModel model(SteadyClockMs, 0x30);
    std::vector<std::pair<ToneEvent, uint32_t>> heard;
    model.SetToneListener(
        [&](ToneEvent event, const RecordedTone& tone) { heard.emplace_back(event, tone.count); });
    model.WritePort(TIMER1_CONTROL_PORT, 0xB6);
    model.WritePort(TIMER1_DATA_PORT2, 0xA9);
    model.WritePort(TIMER1_DATA_PORT2, 0x04);
    EXPECT_TRUE(heard.empty()) << "programmed, not yet sounding";
    // Of 0xC3 the upper bits 0xC0 are dropped and the initial 0x30 stays, so the port reads back
    // 0x30 | 0x03 = 0x33.
    model.WritePort(SPEAKER_CONTROL_PORT, 0xC3);
    uint8_t value = 0;
    model.ReadPort(SPEAKER_CONTROL_PORT, value);
    EXPECT_EQ(value, 0x33);
    using Events = std::vector<std::pair<ToneEvent, uint32_t>>;
    EXPECT_EQ(heard, (Events{{ToneEvent::Started, 0x4A9}})) << "told as it starts";
    // No new control word: the low-then-high order set by 0xB6 still holds. The exact list below
    // also proves that the low byte alone starts no tone, which would show up as an extra event.
    model.WritePort(TIMER1_DATA_PORT2, 0x54);
    model.WritePort(TIMER1_DATA_PORT2, 0x02);
    EXPECT_EQ(heard, (Events{{ToneEvent::Started, 0x4A9},
                             {ToneEvent::Ended, 0x4A9},
                             {ToneEvent::Started, 0x254}}))
        << "a new count ends one tone and starts the next";
    // The speaker bits are still on, so the last Ended event comes from Finish and not from a port
    // write.
    model.Finish();
    EXPECT_EQ(heard.back(), std::make_pair(ToneEvent::Ended, uint32_t{0x254}));
}

std::vector<RecordedTone> TwoTones() {
    // Start and end in ms, count, frequency. The tones leave 100 ms of silence between them, and
    // the round frequencies keep the sample positions below easy to work out.
    return {{1000, 1100, 1193, 1000.0}, {1200, 1250, 596, 2000.0}};
}

TEST(ToneFiles, WavHoldsSquareWavesAndTheSilenceBetween) {
    std::ostringstream out;
    WriteWav(out, TwoTones());
    std::string wav = out.str();
    // Reads four bytes, lowest first. The cast to uint8_t comes first because a negative char
    // would otherwise spread its sign over the higher bytes.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(wav[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 3])) << 24;
    };
    // Samples are 16-bit and follow the 44-byte header, so sample n starts at byte 44 + 2 * n.
    auto sample = [&](size_t index) {
        return static_cast<int16_t>(
            static_cast<uint16_t>(static_cast<uint8_t>(wav[44 + 2 * index]) |
                                  static_cast<uint8_t>(wav[45 + 2 * index]) << 8));
    };
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(24), kWavSampleRate);
    // The field at offset 34 is two bytes wide; the mask cuts off the two that follow it.
    EXPECT_EQ(u32(34) & 0xFFFF, 16u);      // bits per sample
    // 44.1 samples per ms, multiplied before dividing so that the integers stay exact: 250 * 441 /
    // 10 = 11025.
    const size_t samples = 250 * 441 / 10; // 250 ms from the first tone's start
    EXPECT_EQ(u32(40), samples * 2);
    EXPECT_EQ(wav.size(), 44 + samples * 2);
    EXPECT_GT(sample(0), 0);
    EXPECT_LT(sample(30), 0);             // half a period of 1000 Hz is 22 samples
    EXPECT_EQ(sample(150 * 441 / 10), 0); // 150 ms: between the tones
    EXPECT_NE(sample(210 * 441 / 10), 0); // 210 ms: the second tone
}

TEST(ToneFiles, TimelineDrawsABarPerTone) {
    std::ostringstream out;
    WriteTimelineSvg(out, TwoTones());
    std::string svg = out.str();
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    size_t bars = 0;
    for (size_t at = svg.find("<title>"); at != std::string::npos;
         at = svg.find("<title>", at + 1)) {
        ++bars;
    }
    EXPECT_EQ(bars, 2u);
    // Times count from the first tone's start: 1200 - 1000 ms is 0.200 s, and 1250 - 1200 is 50.0
    // ms.
    EXPECT_NE(svg.find("2000.0 Hz, 50.0 ms at 0.200 s"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

} // namespace
