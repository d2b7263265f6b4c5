// The trimmed view of a soundfont. What FluidSynth makes of the tables decides what may go:
// - a preset is found by its bank and program; a program change that finds none falls back
//   (drums to program 0 of bank 128, melodic to program 0 of the bank, then bank 0 program
//   0), so every preset a song's change can end on is kept, whole in its own entry;
// - a zone sounds a note when the note's key is in its key range, which FluidSynth reads only
//   from a first generator; a zone without one spans every key;
// - a preset's first zone without an instrument (an instrument's without a sample) is its
//   global zone; any later one is dropped by FluidSynth, so here too. A first zone stays
//   what it was: the global zone is never lost, and no dropped zone becomes one.
// The zones kept keep their order, so that a note starts the same voices in the same order.
#include "platform/native/soundfont_trim.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t MAX_PDTA = 64u << 20;  // a General MIDI font's tables are well under 2 MB
constexpr uint16_t GEN_KEY_RANGE = 43;
constexpr uint16_t GEN_INSTRUMENT = 41;
constexpr uint16_t GEN_SAMPLE = 53;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Set16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

struct Table {
    const uint8_t* data = nullptr;
    uint32_t count = 0;  // records, any terminal one included
    uint32_t size = 0;   // of a record
    const uint8_t* At(uint32_t i) const { return data + size_t(i) * size; }
};

// One level of the tables: headers (presets or instruments) with their zones, each zone with
// its generators and modulators.
struct Level {
    Table headers, bags, mods, gens;
    uint16_t terminal;  // the generator that ends a zone: instrument or sample
    uint32_t Zones() const { return headers.count - 1; }
};

uint32_t HeaderBag(const Level& l, uint32_t header) {
    return Le16(l.headers.At(header) + l.headers.size - (l.headers.size == 38 ? 14 : 2));
}

// Checks the indices as FluidSynth walks them: bags from 0, never going back, as many bag
// records as the last header names plus one; generators and modulators likewise, their
// last record optional as FluidSynth takes it.
bool Consistent(const Level& l) {
    if (l.headers.count < 1 || l.bags.count < 1) return false;
    uint32_t previous = 0;
    for (uint32_t h = 0; h < l.headers.count; h++) {
        const uint32_t bag = HeaderBag(l, h);
        if ((h == 0 && bag != 0) || bag < previous) return false;
        previous = bag;
    }
    if (l.bags.count != previous + 1) return false;
    uint32_t gen = 0, mod = 0;
    for (uint32_t b = 0; b < l.bags.count; b++) {
        const uint32_t g = Le16(l.bags.At(b)), m = Le16(l.bags.At(b) + 2);
        if ((b == 0 && (g != 0 || m != 0)) || g < gen || m < mod) return false;
        gen = g;
        mod = m;
    }
    return (l.gens.count == gen || l.gens.count == gen + 1) &&
           (l.mods.count == mod || l.mods.count == mod + 1);
}

struct Zone {
    uint32_t firstGen, endGen;
    int32_t target;  // the instrument or sample it plays; -1: none (global, or dropped)
    uint32_t targetGen;
    uint8_t lo, hi;  // its key range
};

Zone ReadZone(const Level& l, uint32_t bag) {
    Zone z{Le16(l.bags.At(bag)), Le16(l.bags.At(bag + 1)), -1, 0, 0, 127};
    for (uint32_t g = z.firstGen; g < z.endGen; g++) {
        const uint8_t* gen = l.gens.At(g);
        if (g == z.firstGen && Le16(gen) == GEN_KEY_RANGE) {
            z.lo = gen[2];
            z.hi = gen[3];
        }
        if (Le16(gen) == l.terminal) {
            z.target = Le16(gen + 2);
            z.targetGen = g;
            break;
        }
    }
    return z;
}

std::bitset<128> Range(uint8_t lo, uint8_t hi) {
    std::bitset<128> keys;
    for (uint32_t k = lo; k <= hi && k < 128; k++) keys.set(k);
    return keys;
}

// The preset a program change for this instrument ends on, as FluidSynth falls back; -1 when
// there is none.
int64_t Resolve(const std::vector<uint32_t>& presets, const MidiInstrument& wanted) {
    const uint32_t bank = wanted.drum ? 128 : 0;
    const uint32_t tries[3] = {
        (uint32_t(wanted.bank) << 16) | wanted.program,
        (bank << 16) | (wanted.drum ? 0u : wanted.program),
        bank << 16,
    };
    for (uint32_t t : tries) {
        if (std::find(presets.begin(), presets.end(), t) != presets.end()) return t;
    }
    return -1;
}

// Writes a sub-chunk of the new tables.
void PutChunk(std::vector<uint8_t>* out, const char* id, const std::vector<uint8_t>& body) {
    out->insert(out->end(), id, id + 4);
    Put32(out, uint32_t(body.size()));
    out->insert(out->end(), body.begin(), body.end());
}

// The kept zones of one level written anew: headers `keepHeader` in order, in each the zones
// `keepZone` says, their targets renumbered through `renumber`.
void WriteLevel(const Level& l, const std::vector<bool>& keepHeader,
                const std::vector<bool>& keepZone, const std::vector<int32_t>& renumber,
                std::vector<uint8_t>* headers, std::vector<uint8_t>* bags,
                std::vector<uint8_t>* mods, std::vector<uint8_t>* gens) {
    uint32_t bagCount = 0, genCount = 0, modCount = 0;
    const uint32_t bagField = l.headers.size == 38 ? 24 : 20;
    for (uint32_t h = 0; h + 1 < l.headers.count; h++) {
        if (!keepHeader[h]) continue;
        const size_t at = headers->size();
        headers->insert(headers->end(), l.headers.At(h), l.headers.At(h) + l.headers.size);
        Set16(headers->data() + at + bagField, bagCount);
        for (uint32_t b = HeaderBag(l, h); b < HeaderBag(l, h + 1); b++) {
            if (!keepZone[b]) continue;
            const Zone z = ReadZone(l, b);
            Put16(bags, genCount);
            Put16(bags, modCount);
            bagCount++;
            for (uint32_t g = z.firstGen; g < z.endGen; g++) {
                const size_t gat = gens->size();
                gens->insert(gens->end(), l.gens.At(g), l.gens.At(g) + 4);
                if (z.target >= 0 && g == z.targetGen) {
                    Set16(gens->data() + gat + 2, uint32_t(renumber[size_t(z.target)]));
                }
                genCount++;
            }
            const uint32_t firstMod = Le16(l.bags.At(b) + 2), endMod = Le16(l.bags.At(b + 1) + 2);
            for (uint32_t m = firstMod; m < endMod; m++) {
                mods->insert(mods->end(), l.mods.At(m), l.mods.At(m) + 10);
                modCount++;
            }
        }
    }
    const uint8_t* last = l.headers.At(l.headers.count - 1);
    const size_t at = headers->size();
    headers->insert(headers->end(), last, last + l.headers.size);
    Set16(headers->data() + at + bagField, bagCount);
    Put16(bags, genCount);
    Put16(bags, modCount);
    mods->insert(mods->end(), 10, 0);
    gens->insert(gens->end(), 4, 0);
}

bool Fail(const char** reason, const char* why) {
    if (reason != nullptr) *reason = why;
    return false;
}

bool Trim(const SoundfontReader& read, uint64_t fileSize,
          const std::vector<MidiInstrumentKeys>& needs, SoundfontTrim* trim, const char** reason) {
    // The chunks as FluidSynth reads them: one after another, from the RIFF header on.
    uint8_t head[12];
    if (fileSize < 12 || !read(0, head, 12)) return Fail(reason, "too short for a soundfont");
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "sfbk", 4) != 0) {
        return Fail(reason, "not a SoundFont 2 file");
    }
    if (uint64_t(Le32(head + 4)) + 8 != fileSize) return Fail(reason, "its size does not add up");
    uint64_t at = 12;
    const char* lists[3] = {"INFO", "sdta", "pdta"};
    uint32_t listSize = 0;
    for (int32_t i = 0; i < 3; i++) {
        uint8_t list[12];
        if (at + 12 > fileSize || !read(at, list, 12)) return Fail(reason, "a list is cut short");
        listSize = Le32(list + 4);
        if (std::memcmp(list, "LIST", 4) != 0 || std::memcmp(list + 8, lists[i], 4) != 0 ||
            listSize < 4 || at + 8 + listSize > fileSize) {
            return Fail(reason, "its lists are not INFO, sdta and pdta");
        }
        if (i < 2) at += 8 + uint64_t(listSize);
    }
    if (listSize - 4 > MAX_PDTA) return Fail(reason, "its preset tables are too large");
    std::vector<uint8_t> pdta(listSize - 4);
    if (!read(at + 12, pdta.data(), pdta.size())) return Fail(reason, "its tables cannot be read");

    const char* ids[9] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
    const uint32_t sizes[9] = {38, 4, 10, 4, 22, 4, 10, 4, 46};
    Table tables[9];
    size_t pos = 0;
    for (int32_t i = 0; i < 9; i++) {
        if (pdta.size() - pos < 8 || std::memcmp(&pdta[pos], ids[i], 4) != 0) {
            return Fail(reason, "its preset tables are not in order");
        }
        const uint32_t size = Le32(&pdta[pos + 4]);
        pos += 8;
        if (size > pdta.size() - pos || size % sizes[i] != 0) {
            return Fail(reason, "a preset table is cut short");
        }
        tables[i] = Table{&pdta[pos], size / sizes[i], sizes[i]};
        pos += size;
    }
    Level presets{tables[0], tables[1], tables[2], tables[3], GEN_INSTRUMENT};
    Level insts{tables[4], tables[5], tables[6], tables[7], GEN_SAMPLE};
    const Table& samples = tables[8];
    if (presets.headers.count < 2) return Fail(reason, "it has no presets");
    if (samples.count < 1 || !Consistent(presets) || !Consistent(insts)) {
        return Fail(reason, "its preset tables do not add up");
    }
    const uint32_t instCount = insts.headers.count - 1, sampleCount = samples.count - 1;

    // Which presets, and which of their keys.
    trim->presets.clear();
    for (uint32_t p = 0; p + 1 < presets.headers.count; p++) {
        const uint8_t* h = presets.headers.At(p);
        trim->presets.push_back((uint32_t(Le16(h + 22)) << 16) | Le16(h + 20));
    }
    trim->kept.clear();
    for (const MidiInstrumentKeys& need : needs) {
        const int64_t chosen = Resolve(trim->presets, need.instrument);
        if (chosen < 0) continue;
        auto it = std::find_if(trim->kept.begin(), trim->kept.end(),
                               [&](const auto& k) { return k.first == uint32_t(chosen); });
        if (it == trim->kept.end()) {
            trim->kept.push_back({uint32_t(chosen), need.keys});
        } else {
            it->second |= need.keys;
        }
    }
    // Which of two presets of the same number FluidSynth takes depends on its sorting of the
    // whole list: such a font is loaded as it is.
    for (const auto& k : trim->kept) {
        if (std::count(trim->presets.begin(), trim->presets.end(), k.first) > 1) {
            return Fail(reason, "it has two presets of the same number");
        }
    }

    std::vector<bool> keepPreset(presets.headers.count, false);
    std::vector<bool> keepPresetZone(presets.bags.count, false);
    std::vector<std::bitset<128>> instKeys(instCount);
    std::vector<bool> keepInst(instCount + 1, false);
    // Every preset zone is checked, kept or not: FluidSynth reads them all.
    for (uint32_t p = 0; p + 1 < presets.headers.count; p++) {
        const std::bitset<128>* keys = nullptr;
        for (const auto& k : trim->kept) {
            if (k.first == trim->presets[p]) keys = &k.second;
        }
        keepPreset[p] = keys != nullptr;
        const uint32_t first = HeaderBag(presets, p), end = HeaderBag(presets, p + 1);
        for (uint32_t b = first; b < end; b++) {
            const Zone z = ReadZone(presets, b);
            if (z.target >= int32_t(instCount)) return Fail(reason, "a preset has no instrument");
            if (keys == nullptr) continue;
            if (z.target < 0) {
                keepPresetZone[b] = b == first;
                continue;
            }
            const std::bitset<128> wanted = *keys & Range(z.lo, z.hi);
            if (wanted.none()) continue;
            keepPresetZone[b] = true;
            keepInst[size_t(z.target)] = true;
            instKeys[size_t(z.target)] |= wanted;
        }
    }
    // Songs of no note still get one zone: FluidSynth warns of a file without instruments.
    bool anyZone = false;
    for (bool k : keepInst) anyZone = anyZone || k;
    for (uint32_t p = 0; p + 1 < presets.headers.count && !anyZone; p++) {
        if (!keepPreset[p]) continue;
        for (uint32_t b = HeaderBag(presets, p); b < HeaderBag(presets, p + 1) && !anyZone; b++) {
            const Zone z = ReadZone(presets, b);
            if (z.target < 0 || z.lo > z.hi || z.lo > 127) continue;
            keepPresetZone[b] = true;
            keepInst[size_t(z.target)] = true;
            instKeys[size_t(z.target)].set(z.lo);
            anyZone = true;
        }
    }
    std::vector<bool> keepInstZone(insts.bags.count, false);
    std::vector<bool> keepSample(sampleCount + 1, false);
    for (uint32_t i = 0; i < instCount; i++) {
        const uint32_t first = HeaderBag(insts, i), end = HeaderBag(insts, i + 1);
        for (uint32_t b = first; b < end; b++) {
            const Zone z = ReadZone(insts, b);
            if (z.target >= int32_t(sampleCount)) return Fail(reason, "a zone has no sample");
            if (z.target >= 0) trim->zones[0]++;
            if (!keepInst[i]) continue;
            if (z.target < 0) {
                keepInstZone[b] = b == first;
                continue;
            }
            if ((instKeys[i] & Range(z.lo, z.hi)).none()) continue;
            keepInstZone[b] = true;
            keepSample[size_t(z.target)] = true;
            trim->zones[1]++;
        }
    }

    // The new numbers of the instruments and samples kept, in their order.
    std::vector<int32_t> instNumber(instCount, -1), sampleNumber(sampleCount, -1);
    int32_t n = 0;
    for (uint32_t i = 0; i < instCount; i++) {
        if (keepInst[i]) instNumber[i] = n++;
    }
    n = 0;
    for (uint32_t s = 0; s < sampleCount; s++) {
        const uint32_t start = Le32(samples.At(s) + 20), end = Le32(samples.At(s) + 24);
        // With the 46 words of silence FluidSynth reads after each sample.
        const uint64_t bytes = end > start ? (uint64_t(end - start) + 46) * 2 : 0;
        trim->sampleBytes[0] += bytes;
        if (!keepSample[s]) continue;
        sampleNumber[s] = n++;
        trim->sampleBytes[1] += bytes;
    }
    trim->samples[0] = sampleCount;
    trim->samples[1] = uint32_t(n);

    std::vector<uint8_t> t[9];
    WriteLevel(presets, keepPreset, keepPresetZone, instNumber, &t[0], &t[1], &t[2], &t[3]);
    WriteLevel(insts, keepInst, keepInstZone, sampleNumber, &t[4], &t[5], &t[6], &t[7]);
    for (uint32_t s = 0; s < samples.count; s++) {
        if (s < sampleCount && !keepSample[s]) continue;
        const size_t sat = t[8].size();
        t[8].insert(t[8].end(), samples.At(s), samples.At(s) + 46);
        if (s < sampleCount) {
            // FluidSynth reads no link; one to a sample that went is left pointing at none.
            const uint32_t link = Le16(samples.At(s) + 42);
            Set16(&t[8][sat + 42],
                  link < sampleCount && keepSample[link] ? uint32_t(sampleNumber[link]) : 0u);
        }
    }

    std::vector<uint8_t> body;
    for (int32_t i = 0; i < 9; i++) PutChunk(&body, ids[i], t[i]);
    trim->pdta.clear();
    trim->pdta.insert(trim->pdta.end(), {'L', 'I', 'S', 'T'});
    Put32(&trim->pdta, uint32_t(body.size() + 4));
    trim->pdta.insert(trim->pdta.end(), {'p', 'd', 't', 'a'});
    trim->pdta.insert(trim->pdta.end(), body.begin(), body.end());
    trim->fileSize = fileSize;
    trim->pdtaAt = at;
    trim->riffSize = uint32_t(trim->Size() - 8);
    return true;
}

}  // namespace

int32_t TrimSoundfont(const SoundfontReader& read, uint64_t fileSize,
                      const std::vector<MidiInstrumentKeys>& needs, SoundfontTrim* trim,
                      const char** reason) {
    *trim = SoundfontTrim{};
    if (Trim(read, fileSize, needs, trim, reason)) return 1;
    *trim = SoundfontTrim{};
    return 0;
}

bool TrimCovers(const SoundfontTrim& trim, const std::vector<MidiInstrumentKeys>& needs) {
    for (const MidiInstrumentKeys& need : needs) {
        const int64_t chosen = Resolve(trim.presets, need.instrument);
        if (chosen < 0) continue;  // nothing sounds, whole or trimmed
        auto it = std::find_if(trim.kept.begin(), trim.kept.end(),
                               [&](const auto& k) { return k.first == uint32_t(chosen); });
        if (it == trim.kept.end() || (need.keys & ~it->second).any()) return false;
    }
    return true;
}

bool ReadTrimmed(const SoundfontTrim& trim, const SoundfontReader& read, uint64_t offset,
                 void* buffer, size_t count) {
    if (offset > trim.Size() || count > trim.Size() - offset) return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (offset < trim.pdtaAt) {
        const size_t n = size_t(std::min<uint64_t>(count, trim.pdtaAt - offset));
        if (!read(offset, out, n)) return false;
        for (uint64_t i = 4; i < 8; i++) {
            if (i >= offset && i < offset + n)
                out[i - offset] = uint8_t(trim.riffSize >> (8 * (i - 4)));
        }
        out += n;
        offset += n;
        count -= n;
    }
    if (count > 0) std::memcpy(out, trim.pdta.data() + (offset - trim.pdtaAt), count);
    return true;
}
