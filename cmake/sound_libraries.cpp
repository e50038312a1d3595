// Built for the target at configure time: the libsndfile and libsoxr that
// pkg-config found are the target's only if this compiles and links.
#include <sndfile.h>
#include <soxr.h>

int main() { return sf_version_string()[0] == '\0' || soxr_version()[0] == '\0'; }
