// What the driver's log sink printed and what the simulator announced, read back for the
// end-to-end checks.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

struct Action {
    std::string what;  // "move", "down", "up"
    int x = 0, y = 0;
};

// "mouse move X Y", "mouse left down" and "mouse left up" lines; others are skipped.
inline std::vector<Action> ParseActions(const std::string& text) {
    std::vector<Action> acts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Action a;
        if (std::sscanf(line.c_str(), "mouse move %d %d", &a.x, &a.y) == 2)
            a.what = "move";
        else if (line == "mouse left down")
            a.what = "down";
        else if (line == "mouse left up")
            a.what = "up";
        else
            continue;
        acts.push_back(a);
    }
    return acts;
}

// One touch: the moves from a left down to its left up (with the move just before the down).
struct Stroke {
    std::vector<Action> moves;
    bool released = false;
};

inline std::vector<Stroke> Strokes(const std::vector<Action>& acts) {
    std::vector<Stroke> strokes;
    Stroke cur;
    bool down = false;
    const Action* lastMove = nullptr;
    for (const Action& a : acts) {
        if (a.what == "move") {
            lastMove = &a;
            if (down) cur.moves.push_back(a);
        } else if (a.what == "down") {
            cur = Stroke{};
            if (lastMove) cur.moves.push_back(*lastMove);
            down = true;
        } else if (a.what == "up" && down) {
            cur.released = true;
            strokes.push_back(cur);
            down = false;
        }
    }
    if (down) strokes.push_back(cur);
    return strokes;
}

struct Announced {
    float x0, y0, x1, y1;
};

// "tap at (x, y)" or "drag (x, y) -> (x1, y1)" lines of the simulator, in order.
inline std::vector<Announced> ParseScript(const std::string& text) {
    std::vector<Announced> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Announced a{};
        const char* p = std::strstr(line.c_str(), "s  ");
        if (!p) continue;
        p += 3;
        if (std::sscanf(p, "tap at (%f, %f)", &a.x0, &a.y0) == 2) {
            a.x1 = a.x0;
            a.y1 = a.y0;
            out.push_back(a);
        } else if (std::sscanf(p, "drag (%f, %f) -> (%f, %f)", &a.x0, &a.y0, &a.x1, &a.y1) == 4) {
            out.push_back(a);
        }
    }
    return out;
}

constexpr double kScreen = 65535.0;

// Every move of the stroke lies within 2 % of the screen of the tap.
inline bool StrokeAtTap(const Stroke& s, const Announced& tap) {
    if (s.moves.empty()) return false;
    for (const Action& m : s.moves)
        if (std::abs(m.x - tap.x0 * kScreen) > 0.02 * kScreen ||
            std::abs(m.y - tap.y0 * kScreen) > 0.02 * kScreen)
            return false;
    return true;
}
