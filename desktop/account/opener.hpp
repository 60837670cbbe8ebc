#pragma once
// The account worker opens its web pages through the desktop's one external
// opener; these names keep its callers and fakes short.

#include "desktop/external_open/external_open.hpp"

namespace morvane::desktop::account {

using external_open::check_external_url;
using external_open::ExternalOpener;
using external_open::ExternalTarget;
using external_open::SystemExternalOpener;

}  // namespace morvane::desktop::account
