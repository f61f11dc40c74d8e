// The SVG timeline of recorded tones.
#include "timeline_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace pqbusio {

namespace {

constexpr double kWidth = 1000, kHeight = 400;
// The margins leave room for the tick labels and axis titles; the plot itself is 910 by 330.
constexpr double kLeft = 70, kRight = 20, kTop = 20, kBottom = 50;
constexpr double kBarHeight = 6;
constexpr int kTicks = 5;

// Fixed notation with the given number of decimals, whatever format flags the output stream
// carries.
std::string Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A step of 1, 2 or 5 times a power of ten that divides `span` into about kTicks parts.
double TickStep(double span) {
    // The span must be positive for the logarithm. A span of 12 gives raw 2.4 and power 1, so 1
    // and 2 are too small and the step is 5.
    double raw = span / kTicks;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) {
            return factor * power;
        }
    }
    // Reached when raw lies above 5 times the power: a span of 40 gives raw 8 and a step of 10.
    return 10 * power;
}

// Just enough decimals to tell neighbouring ticks apart: a step of 0.2 needs one, 0.05 needs two.
int DecimalsFor(double step) {
    return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
}

} // namespace

// Finds the scales in a first pass over the tones, then writes axes, labels and bars. The first
// tone sets the time origin, so it should be the earliest.
void WriteTimelineSvg(std::ostream& out, const std::vector<RecordedTone>& tones) {
    double origin = tones.empty() ? 0 : tones.front().startMs;
    // These minimum ranges keep both scales nonzero, so an empty list still gives a picture with
    // axes.
    double endSeconds = 1, topHz = 1000;
    for (const RecordedTone& tone : tones) {
        endSeconds = std::max(endSeconds, (tone.endMs - origin) / 1000);
        // Ten percent of headroom keeps the highest bar below the top edge: 2000 Hz makes the axis
        // reach 2200.
        topHz = std::max(topHz, tone.frequencyHz * 1.1);
    }
    double plotWidth = kWidth - kLeft - kRight, plotHeight = kHeight - kTop - kBottom;
    auto x = [&](double seconds) { return kLeft + seconds / endSeconds * plotWidth; };
    // SVG coordinates grow downwards, so the frequency is subtracted: 0 Hz lies at 350 and topHz
    // at 20.
    auto y = [&](double hz) { return kTop + plotHeight - hz / topHz * plotHeight; };

    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << kHeight << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<g stroke=\"black\"><line x1=\"" << kLeft << "\" y1=\"" << y(0) << "\" x2=\""
        << x(endSeconds) << "\" y2=\"" << y(0) << "\"/><line x1=\"" << kLeft << "\" y1=\"" << y(0)
        << "\" x2=\"" << kLeft << "\" y2=\"" << kTop << "\"/></g>\n";

    double timeStep = TickStep(endSeconds);
    // Repeated addition can drift slightly past the end; the small tolerance keeps the last label.
    for (double t = 0; t <= endSeconds + timeStep / 1000; t += timeStep) {
        out << "<text x=\"" << x(t) << "\" y=\"" << y(0) + 18 << "\" text-anchor=\"middle\">"
            << Number(t, DecimalsFor(timeStep)) << "</text>\n";
    }
    double hzStep = TickStep(topHz);
    for (double hz = 0; hz <= topHz; hz += hzStep) {
        out << "<text x=\"" << kLeft - 6 << "\" y=\"" << y(hz) + 4 << "\" text-anchor=\"end\">"
            << Number(hz, 0) << "</text>\n";
    }
    out << "<text x=\"" << kLeft + plotWidth / 2 << "\" y=\"" << kHeight - 10
        << "\" text-anchor=\"middle\">time (s)</text>\n"
        << "<text x=\"14\" y=\"" << kTop + plotHeight / 2 << "\" text-anchor=\"middle\" "
        << "transform=\"rotate(-90 14 " << kTop + plotHeight / 2 << ")\">frequency (Hz)</text>\n";

    out << "<g fill=\"steelblue\">\n";
    for (const RecordedTone& tone : tones) {
        double start = (tone.startMs - origin) / 1000, end = (tone.endMs - origin) / 1000;
        // At least one unit wide, or short tones would vanish: on a 100 s axis, 50 ms would cover
        // less than half a unit.
        double width = std::max(x(end) - x(start), 1.0);
        // Half the bar height is taken off so that the bar's centre marks the frequency.
        out << "<rect x=\"" << x(start) << "\" y=\"" << y(tone.frequencyHz) - kBarHeight / 2
            << "\" width=\"" << width << "\" height=\"" << kBarHeight << "\"><title>"
            << Number(tone.frequencyHz, 1) << " Hz, " << Number(tone.endMs - tone.startMs, 1)
            << " ms at " << Number(start, 3) << " s</title></rect>\n";
    }
    out << "</g>\n</svg>\n";
}

} // namespace pqbusio
