// The tone tables of the chosen card live here.
#include "tones/tones.h"

namespace tones {

ToneTable tone_names{};
ToneTable tone_types{};
std::array<char, 10> chosen_tone_file{};

}  // namespace tones
