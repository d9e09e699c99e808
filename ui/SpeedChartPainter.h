// The report window's chart of the write and read speeds along the test data, laid out as in the
// SVG picture: one step per timed stretch, round ticks on both axes, the two curves' legend.
#pragma once

#include "report/CardReport.h"
#include "window/DC.h"

// Paints the chart inside area.
void PaintSpeedChart(CDC& dc, const CRect& area, const CardReport& report);
