// Collects the trace lines written while the object lives.
#pragma once

#include <string>
#include <vector>

#include "platform/trace.h"

// Routes trace lines through a static callback into one vector shared by all instances, so
// captures must not overlap: a second empties the first's lines, and whichever ends first detaches
// the sink for both.
class TraceCapture {
public:
    TraceCapture() {
        // The static vector still holds an earlier capture's lines.
        Lines().clear();
        SetTraceSink(&Collect);
    }
    ~TraceCapture() { SetTraceSink(nullptr); }

    const std::vector<std::string>& lines() const { return Lines(); }
    bool Contains(const std::string& needle) const {
        for (const std::string& line : Lines()) {
            if (line.find(needle) != std::string::npos) return true;
        }
        return false;
    }

private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Collect(const char* line) { Lines().push_back(line); }
};
