/*
 * Supplies default display names for buttons from two constant tables. Long names are found by
 * position, since their codes run without a gap, while short names are found by binary search,
 * since their codes have gaps. Both lookups leave the caller's string alone when they return
 * false.
 */
#include "engine/InputDevice.h"

#include <algorithm>
#include <iterator>

namespace GAME {
namespace {

// Mouse and gamepad buttons, from ButtonWheelUp on.
char16_t const* const kButtonNames[] = {
    u"Wheel Up",       u"Wheel Down",      u"Middle Mouse",    u"Mouse 4",          u"Mouse 5",
    u"Mouse 6",        u"Mouse 7",         u"Mouse 8",         u"Gamepad Up",       u"Gamepad Down",
    u"Gamepad Left",   u"Gamepad Right",   u"Gamepad Start",   u"Gamepad Back",     u"Gamepad LThumb",
    u"Gamepad RThumb", u"Gamepad LBumper", u"Gamepad RBumper", u"Gamepad LTrigger", u"Gamepad RTrigger",
    u"Gamepad A",      u"Gamepad B",       u"Gamepad X",       u"Gamepad Y",
};

// The names are not unique: "LT" stands for both code 123 and code 163, so a short name cannot be
// turned back into a code.
struct ShortName
{
    int32_t code;
    char16_t const* name;
};

// Sorted by code.
ShortName const kShortNames[] = {
    {14, u"BS"},  {15, u"TA"},  {28, u"EN"},  {29, u"LC"},  {42, u"LS"},  {54, u"RS"},  {55, u"N*"},  {56, u"LA"},
    {58, u"CL"},  {69, u"NL"},  {70, u"SL"},  {71, u"N7"},  {72, u"N8"},  {73, u"N9"},  {74, u"N-"},  {75, u"N4"},
    {76, u"N5"},  {77, u"N6"},  {78, u"N+"},  {79, u"N1"},  {80, u"N2"},  {81, u"N3"},  {82, u"N0"},  {83, u"N."},
    {106, u"NE"}, {107, u"RC"}, {116, u"N/"}, {118, u"RA"}, {119, u"BR"}, {120, u"HM"}, {121, u"UP"}, {122, u"PU"},
    {123, u"LT"}, {124, u"RT"}, {125, u"ED"}, {126, u"DW"}, {127, u"PD"}, {128, u"IN"}, {129, u"DE"}, {130, u"LW"},
    {131, u"RW"}, {145, u"WU"}, {146, u"WD"}, {147, u"MM"}, {148, u"M4"}, {149, u"M5"}, {150, u"M6"}, {151, u"M7"},
    {152, u"M8"}, {153, u"U"},  {154, u"D"},  {155, u"L"},  {156, u"R"},  {157, u"St"}, {158, u"Bk"}, {159, u"LH"},
    {160, u"RH"}, {161, u"LB"}, {162, u"RB"}, {163, u"LT"}, {164, u"RT"}, {165, u"A"},  {166, u"B"},  {167, u"X"},
    {168, u"Y"},
};

} // namespace

bool InputDevice::GetDefaultButtonName(Button button, std::u16string& name)
{
    // The table must keep the order of the Button values, because the position is the code less
    // 145. ButtonGamepadA, 165, gives 20, "Gamepad A". A keyboard code such as 28 gives -117 and
    // is refused.
    int32_t const index = button - ButtonWheelUp;
    if (index < 0 || index >= int32_t(std::size(kButtonNames)))
        return false;
    name = kButtonNames[index];
    return true;
}

bool InputDevice::GetDefaultShortButtonName(Button button, std::u16string& name)
{
    // Finds the first entry whose code is not below the wanted one, which works only while the
    // table stays sorted. Code 30 has no entry and lands on 42, so the codes must be compared
    // again; a code above 168 lands on the end.
    auto const* entry = std::lower_bound(std::begin(kShortNames), std::end(kShortNames), int32_t(button),
                                         [](ShortName const& item, int32_t code) { return item.code < code; });
    if (entry == std::end(kShortNames) || entry->code != button)
        return false;
    name = entry->name;
    return true;
}

} // namespace GAME
