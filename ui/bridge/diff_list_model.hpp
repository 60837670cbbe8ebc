#pragma once
// The diffing list model moved to the globals library, whose globals carry it.
#include "ui/globals/diff_list_model.hpp"
