#pragma once
// The keys that the window answers wherever its focus is. The window binds
// each from here, and --help lists them from here, so that the two cannot
// drift apart. Plain C++: the help is printed before Qt starts.

#include <array>
#include <string_view>

namespace pulsino {

struct TWindowKey {
    std::string_view Keys;   // Qt's portable key text: "T", "Esc", "Shift+F10"
    std::string_view Action; // what it does, as --help says it
};

inline constexpr TWindowKey kKeyTap{"T", "tap"};
inline constexpr TWindowKey kKeyClick{"C", "turn the click on or off"};
inline constexpr TWindowKey kKeyStartStop{"S", "start or stop (on the next bar)"};
inline constexpr TWindowKey kKeyReset{"Esc", "reset the measurement"};
inline constexpr TWindowKey kKeyDouble{"D", "double the tempo the outputs follow (from the next beat)"};
inline constexpr TWindowKey kKeyHalve{"H", "halve the tempo the outputs follow (from the next beat)"};
inline constexpr TWindowKey kKeyNudgeUp{"]", "tempo up 0.1 BPM"};
inline constexpr TWindowKey kKeyNudgeDown{"[", "tempo down 0.1 BPM"};
inline constexpr TWindowKey kKeyNudgeUpMore{"}", "tempo up 1 BPM"};
inline constexpr TWindowKey kKeyNudgeDownMore{"{", "tempo down 1 BPM"};
inline constexpr TWindowKey kKeyMenu{"Menu", "open the window's menu"};
inline constexpr TWindowKey kKeyShiftF10{"Shift+F10", "open the window's menu"};

// In the order --help lists them.
inline constexpr std::array kWindowKeys = {kKeyTap,        kKeyClick,     kKeyStartStop,   kKeyReset,
                                           kKeyDouble,     kKeyHalve,     kKeyNudgeUp,     kKeyNudgeDown,
                                           kKeyNudgeUpMore, kKeyNudgeDownMore, kKeyMenu,   kKeyShiftF10};

} // namespace pulsino
