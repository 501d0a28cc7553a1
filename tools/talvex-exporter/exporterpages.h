#pragma once

#include "httppage.h"

class Exporter;

// What the exporter serves over HTTP: the metrics page at /metrics and the routers page,
// with what it loads, at /.
HttpPages exporterPages(Exporter &exporter);
