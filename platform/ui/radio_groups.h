// Radio-button groups as the dialog manager sees them: a group runs from a control with
// the group style to the next one. The framework keeps the groups' exclusivity itself,
// so a group may show no button checked; the keyboard treats the group as one stop.
#pragma once

#include <vector>

#include "platform/ui/window.h"

// The radio buttons of `radio`'s group, in template order.
[[nodiscard]] std::vector<Window*> RadioGroupOf(Window* radio);

// The button of the group that Tab lands on: the checked one when it can take input,
// otherwise the first that can; nullptr when none can.
[[nodiscard]] Window* RadioGroupTabStop(Window* radio);

// The button `step` places on (+1 next, -1 previous) among the group's buttons that can
// take input, wrapping at the ends; `radio` itself when it is the only one.
[[nodiscard]] Window* NextInRadioGroup(Window* radio, int step);
