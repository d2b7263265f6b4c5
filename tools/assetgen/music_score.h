// The score notation of content/music/ and its compiler to a Standard MIDI file. The guide for
// musicians is content/music/README.md; in short:
//
// A score is plain text, one statement per line, `#` starting a comment:
//
//   title  Stage 1            piece name (written as the first track's name)
//   output oto/stage1.mid     file written, relative to the working folder
//   tempo  152                quarter notes per minute
//   time   4/4                the bar that `|` checks against
//   key    G major            key signature (a minor key: `E minor`)
//   gain   4                  dB on every track's volume, to match the pieces' loudness;
//                             what a track's volume cannot take goes to its velocities
//
//   pattern NAME ... end      a named phrase, played with @NAME or @NAME^N (N semitones up)
//
//   track NAME                a part; the lines below it until the next track belong to it:
//     channel 1..16           10 is the General MIDI drum channel
//     program 1..128          General MIDI instrument, numbered as in the GM list
//     volume 0..127, pan 0..127 (64 centre), reverb 0..127, chorus 0..127
//     chorus off              no chorus, not even the instrument's own
//     any other line is music.
//
// Music tokens, separated by spaces:
//   c5 d#4 eb  g           a note: letter, sharps (#) or flats (b), octave (c4 is middle C);
//                          without an octave the last one is kept
//   :4 :8. :8t :2+8        a length after a note, rest or chord: 1 whole, 2 half, 4 quarter,
//                          8, 16, 32; a dot adds half, t makes a triplet, + adds lengths;
//                          the length is kept for the notes that follow
//   r                      a rest
//   [c4 e g]:2             a chord
//   ~  !  ?                after a note or chord: tie into the next note of the same pitch,
//                          accent (louder), ghost (softer)
//   bd sd hh oh ph cr ...  drum names (see the table in music_score.cpp)
//   > <                    octave up, octave down
//   |                      bar line: checked against the time signature
//   |: ... :|  |: ... :|x3 repeat (twice unless a count is given)
//   v=90 len=8 o=4 gate=85 tr=-2 groove=8   velocity, default length, octave, note length
//                          in percent of its value, transposition in semitones, velocity
//                          lift on the bar's first beat (half of it on the other beats,
//                          minus half between the eighths)
//   program=N volume=N pan=N expr=N tempo=N   changes at this point of the part
//   swell=FROM,TO,LEN      expression (CC 11) glides from FROM to TO over LEN
//   rit=FROM,TO,LEN        tempo glides from FROM to TO over LEN
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CompiledScore {
    std::string title;
    std::string output;  // relative path of the file to write
    std::vector<uint8_t> smf;
    double seconds = 0;  // playing time up to the end of the last bar
    int32_t bars = 0;
    int32_t tracks = 0;
    int32_t notes = 0;
};

// Compiles a score; on failure returns 0 and describes the first error in `error`.
int CompileScore(const std::string& text, const std::string& sourceName, CompiledScore* out,
                 std::string* error);
