// Small SoundFont 2 files for tests, laid out as FluidSynth reads them: presets and
// instruments of zones, each zone its generators, over one block of samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sf2 {

// Turns a Font, described in plain structs, into the bytes of a whole RIFF soundfont. Build writes
// the sample words, then nine tables of records that refer to each other by index, and wraps them
// from the inside out with Chunk and List. Instruments and samples are named by their position in
// the Font, and no index is checked, so a test can describe a broken file too.
struct Gen {
    uint16_t id, amount;
};
// The low key goes in the low byte: KeyRange(36, 38) stores 36 + 38 * 256 = 9764.
inline Gen KeyRange(uint8_t lo, uint8_t hi) { return {43, uint16_t(lo | (hi << 8))}; }
inline Gen Instrument(uint16_t i) { return {41, i}; }
inline Gen Sample(uint16_t s) { return {53, s}; }
// Negative values are stored as two's complement: -300 becomes 65236.
inline Gen Pan(int16_t tenths) { return {17, uint16_t(tenths)}; }
inline Gen Looping() { return {54, 1}; }

// Generators are written in the order given; the format wants a key range first and the instrument
// or sample last. A first zone without that last one is the global zone.
struct Zone {
    std::vector<Gen> gens;
};
struct Header {
    uint16_t program, bank;
    std::vector<Zone> zones;
};
struct Font {
    std::vector<Header> presets, instruments;  // an instrument's program and bank go unused
    uint32_t samples = 0;                      // of 2,000 words each, every one a tone of its own
};

inline void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// The field is 20 bytes: shorter names are padded with zeros, longer ones cut.
inline void PutName(std::vector<uint8_t>* out, const std::string& name) {
    for (size_t i = 0; i < 20; i++) out->push_back(i < name.size() ? uint8_t(name[i]) : 0);
}
// No pad byte is written, which RIFF wants after an odd length, so bodies must be even, as those
// from Build are.
inline void Chunk(std::vector<uint8_t>* out, const char* id, const std::vector<uint8_t>& body) {
    out->insert(out->end(), id, id + 4);
    Put32(out, uint32_t(body.size()));
    out->insert(out->end(), body.begin(), body.end());
}
// The type counts towards the LIST's size, which is the body's plus 4.
inline std::vector<uint8_t> List(const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> list(type, type + 4);
    list.insert(list.end(), body.begin(), body.end());
    std::vector<uint8_t> out;
    Chunk(&out, "LIST", list);
    return out;
}

constexpr uint32_t SAMPLE_WORDS = 2000;

inline std::vector<uint8_t> Build(const Font& font) {
    std::vector<uint8_t> info;
    Chunk(&info, "ifil", {2, 0, 1, 0});
    Chunk(&info, "isng", {'E', 'M', 'U', '8', '0', '0', '0', 0});
    Chunk(&info, "INAM", {'t', 'e', 's', 't', 0, 0});
    std::vector<uint8_t> words;
    for (uint32_t s = 0; s < font.samples; s++) {
        // The format asks for at least 46 zero words after each sample.
        for (uint32_t i = 0; i < SAMPLE_WORDS + 46; i++) {
            const double v = i < SAMPLE_WORDS ? std::sin(i * 0.05 * (s + 1)) * 12000 : 0;
            Put16(&words, uint16_t(int16_t(v)));
        }
    }
    std::vector<uint8_t> smpl;
    Chunk(&smpl, "smpl", words);
    std::vector<uint8_t> t[9];
    for (int32_t level = 0; level < 2; level++) {
        const std::vector<Header>& headers = level == 0 ? font.presets : font.instruments;
        // Tables 0 to 3 serve the presets, 4 to 7 the instruments, and 8 the sample headers.
        std::vector<uint8_t>&h = t[level * 4], &bag = t[level * 4 + 1], &mod = t[level * 4 + 2],
        &gen = t[level * 4 + 3];
        uint32_t bags = 0, gens = 0;
        // One round past the end writes the closing record. A header's zones run up to the next
        // header's first bag: with 3 zones and then 1, the records hold 0, 3 and 4.
        for (size_t i = 0; i <= headers.size(); i++) {
            PutName(&h, i < headers.size() ? "h" + std::to_string(i) : "EOP");
            if (level == 0) {
                Put16(&h, i < headers.size() ? headers[i].program : 0);
                Put16(&h, i < headers.size() ? headers[i].bank : 0);
            }
            Put16(&h, bags);
            // Three unused 32-bit fields bring a preset record to 38 bytes; an instrument record
            // stops at 22.
            if (level == 0) h.insert(h.end(), 12, 0);
            if (i == headers.size()) break;
            for (const Zone& z : headers[i].zones) {
                // Taken before the zone's generators are added, so it is the index of the first.
                Put16(&bag, gens);
                Put16(&bag, 0);
                bags++;
                for (const Gen& g : z.gens) {
                    Put16(&gen, g.id);
                    Put16(&gen, g.amount);
                    gens++;
                }
            }
        }
        // The closing bag marks where the last zone's generators end.
        Put16(&bag, gens);
        Put16(&bag, 0);
        mod.insert(mod.end(), 10, 0);
        gen.insert(gen.end(), 4, 0);
    }
    for (uint32_t s = 0; s <= font.samples; s++) {
        PutName(&t[8], s < font.samples ? "s" + std::to_string(s) : "EOS");
        // Counted in words, not bytes: sample 1 starts at 2046, ends at 4046 and loops from 2146
        // to 3946.
        const uint32_t start = s * (SAMPLE_WORDS + 46);
        const bool real = s < font.samples;
        Put32(&t[8], real ? start : 0);
        Put32(&t[8], real ? start + SAMPLE_WORDS : 0);
        Put32(&t[8], real ? start + 100 : 0);
        Put32(&t[8], real ? start + SAMPLE_WORDS - 100 : 0);
        Put32(&t[8], real ? 44100 : 0);
        t[8].push_back(real ? 60 : 0);
        t[8].push_back(0);
        Put16(&t[8], 0);
        Put16(&t[8], real ? 1 : 0);
    }
    // Same order as the tables in t, so that each gets its own name.
    const char* ids[9] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
    std::vector<uint8_t> pdta;
    for (int32_t i = 0; i < 9; i++) Chunk(&pdta, ids[i], t[i]);
    std::vector<uint8_t> body = {'s', 'f', 'b', 'k'};
    for (const auto& list : {List("INFO", info), List("sdta", smpl), List("pdta", pdta)}) {
        body.insert(body.end(), list.begin(), list.end());
    }
    std::vector<uint8_t> file;
    Chunk(&file, "RIFF", body);
    return file;
}

}  // namespace sf2
