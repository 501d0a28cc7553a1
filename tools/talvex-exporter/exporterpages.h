#pragma once

#include "httppage.h"

class Exporter;

// The longest the pages below are served as written before they are written again: a
// scrape sees data at most this old, however often it is asked for.
inline constexpr int PageReuseMs = 1000;

// What the exporter serves over HTTP: the metrics page at /metrics, the routers page,
// with what it loads, at /, and the probes /-/healthy and /-/ready.
HttpPages exporterPages(const Exporter &exporter);
