#pragma once

#include "httppage.h"

class Exporter;

// What the exporter serves over HTTP: the metrics page at /metrics, the routers page,
// with what it loads, at /, and the probes /-/healthy and /-/ready.
HttpPages exporterPages(const Exporter &exporter);
