#pragma once

// How a recording's float samples become levels, in arithmetic whose result
// does not depend on the precision it runs at, so that every system and
// every vector path computes the same targets: a float times a scale of 24
// significant bits is exact in a double, and a division of floats rounded
// through a double or an x87 register gives the 24 bits that the division
// itself rounds to.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace dm::recording {

constexpr int no_gain = 1;
constexpr int lowest_gain = -192;  // quarters of a dB
constexpr std::size_t gain_count = 1 - lowest_gain;

// 10^(-q / 80), the factor of gain -q, as the nearest float.
inline constexpr float gain_factors[gain_count] = {
    1.0F,           0.971627951F,   0.944060862F,   0.917275906F,   0.891250908F,   0.865964353F,   0.84139514F,
    0.817523062F,   0.794328213F,   0.771791518F,   0.749894202F,   0.728618145F,   0.707945764F,   0.687859893F,
    0.668343902F,   0.649381638F,   0.630957365F,   0.613055766F,   0.595662117F,   0.578761995F,   0.562341332F,
    0.54638654F,    0.530884445F,   0.515822172F,   0.501187205F,   0.486967534F,   0.473151267F,   0.459726989F,
    0.446683586F,   0.434010267F,   0.421696514F,   0.409732103F,   0.398107171F,   0.386812061F,   0.375837415F,
    0.365174115F,   0.354813397F,   0.344746619F,   0.334965438F,   0.325461775F,   0.316227764F,   0.307255745F,
    0.298538268F,   0.29006812F,    0.281838298F,   0.273841977F,   0.266072512F,   0.258523494F,   0.251188636F,
    0.244061902F,   0.237137377F,   0.230409294F,   0.22387211F,    0.217520401F,   0.211348906F,   0.2053525F,
    0.199526235F,   0.193865269F,   0.188364908F,   0.183020607F,   0.177827939F,   0.1727826F,     0.167880401F,
    0.16311729F,    0.158489317F,   0.153992653F,   0.149623573F,   0.145378441F,   0.141253754F,   0.137246102F,
    0.133352146F,   0.129568666F,   0.125892535F,   0.122320712F,   0.118850224F,   0.115478195F,   0.112201847F,
    0.109018452F,   0.105925374F,   0.102920055F,   0.100000001F,   0.097162798F,   0.0944060907F,  0.0917275921F,
    0.0891250968F,  0.0865964293F,  0.084139511F,   0.0817523003F,  0.0794328228F,  0.0771791488F,  0.0749894232F,
    0.0728618205F,  0.0707945749F,  0.0687859878F,  0.0668343902F,  0.0649381652F,  0.0630957335F,  0.0613055788F,
    0.0595662147F,  0.0578761995F,  0.0562341325F,  0.054638654F,   0.0530884452F,  0.0515822172F,  0.050118722F,
    0.0486967526F,  0.0473151244F,  0.0459726974F,  0.0446683578F,  0.0434010252F,  0.0421696492F,  0.0409732126F,
    0.0398107171F,  0.0386812054F,  0.0375837423F,  0.0365174115F,  0.0354813375F,  0.0344746597F,  0.0334965438F,
    0.0325461775F,  0.0316227749F,  0.0307255741F,  0.0298538264F,  0.0290068127F,  0.028183829F,   0.0273841955F,
    0.0266072508F,  0.0258523487F,  0.0251188651F,  0.024406191F,   0.0237137377F,  0.0230409298F,  0.0223872121F,
    0.0217520408F,  0.0211348906F,  0.0205352511F,  0.0199526232F,  0.0193865262F,  0.0188364908F,  0.0183020607F,
    0.0177827943F,  0.0172782596F,  0.0167880394F,  0.0163117293F,  0.0158489328F,  0.0153992651F,  0.0149623565F,
    0.0145378439F,  0.0141253751F,  0.0137246093F,  0.013335214F,   0.012956867F,   0.0125892544F,  0.0122320708F,
    0.0118850218F,  0.0115478197F,  0.0112201842F,  0.0109018451F,  0.010592537F,   0.0102920057F,  0.00999999978F,
    0.0097162798F,  0.00944060832F, 0.00917275902F, 0.00891250931F, 0.00865964312F, 0.00841395184F, 0.00817523059F,
    0.0079432819F,  0.00771791534F, 0.00749894232F, 0.00728618167F, 0.00707945786F, 0.00687859906F, 0.00668343902F,
    0.00649381615F, 0.00630957354F, 0.00613055797F, 0.00595662137F, 0.00578761986F, 0.00562341325F, 0.00546386559F,
    0.00530884461F, 0.00515822181F, 0.00501187239F, 0.00486967526F, 0.00473151263F, 0.00459726993F, 0.00446683588F,
    0.00434010243F, 0.00421696482F, 0.00409732107F, 0.00398107152F,
};

constexpr bool is_gain(int gain) { return gain == no_gain || (gain >= lowest_gain && gain <= 0); }

// Levels per unit of the recording at `gain`, given its largest magnitude,
// rounded to a float's 24 bits but not to its range, which a tiny peak
// leaves: a sample times it is still exact in a double.
inline double scale_of(int gain, float peak) {
    constexpr double full_scale = 128.0;
    if (gain == no_gain || peak == 0.0F) {
        return full_scale;
    }
    const double exact = full_scale * static_cast<double>(gain_factors[-gain]) / static_cast<double>(peak);
    int exponent = 0;
    const double fraction = std::frexp(exact, &exponent);
    return std::ldexp(static_cast<double>(static_cast<float>(fraction)), exponent);
}

inline double level_of(float sample, double scale) { return static_cast<double>(sample) * scale; }

// Of finite values; in minimum and maximum instructions, which vectorise.
inline double clamped(double value, double lowest, double highest) {
    return std::max(lowest, std::min(value, highest));
}

// The level clamped to -128 .. 128, in 1/256 of a unit and rounded down:
// a level times a power of two is exact, and so is the floor of it by a
// truncation, so targets and prepared samples follow from it in integers,
// without branches, which random samples would mispredict.
inline int fine_level_of(float sample, double scale) {
    const double fine = clamped(level_of(sample, scale), -128.0, 128.0) * 256.0;
    const int truncated = static_cast<int>(fine);
    return truncated - static_cast<int>(static_cast<double>(truncated) > fine);
}

// The level clamped to -128 .. 128, in 1/16 of a unit, rounded half up:
// floor(16 level + 0.5).
constexpr int target_of_fine(int fine) { return (fine + 8) >> 4; }

// The sample that DMPACK and DMBEST take: floor(level + 0.5), clipped.
constexpr int prepared_of_fine(int fine) { return std::min((fine + 128) >> 8, 127); }

inline int target_of(float sample, double scale) { return target_of_fine(fine_level_of(sample, scale)); }

inline int prepared_of(float sample, double scale) { return prepared_of_fine(fine_level_of(sample, scale)); }

}  // namespace dm::recording
