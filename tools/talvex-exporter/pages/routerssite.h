#pragma once

#include "httppage.h"

// The routers page's paths: the page itself at /, its JSON document at /api/routers, and
// the script, style sheet and icon it loads. Every answer carries a policy that lets the
// page load nothing but these, from its own origin.
// How the exporter's own metrics name the paths of the page's files, which never change.
inline constexpr char StaticFilesLabel[] = "static";

// `json` answers /api/routers without arguments, `queried` with some.
HttpPages routersSite(std::shared_ptr<PageSource> page, std::shared_ptr<PageSource> json,
                      std::shared_ptr<QueriedSource> queried);
