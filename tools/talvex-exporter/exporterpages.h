#pragma once

#include "httppage.h"

class Exporter;

// What the exporter serves over HTTP: the metrics page at /metrics and at / a short page
// that links to it.
HttpPages exporterPages(Exporter &exporter);
