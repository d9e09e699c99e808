// The report window's map of the test data: cells in writing order, each in the colour of its
// class as in the SVG picture, with a line on what a cell stands for and the legend under it.
#pragma once

#include "report/CardReport.h"
#include "window/DC.h"

// Paints the map and its legend inside area.
void PaintReportMap(CDC& dc, const CRect& area, const CardReport& report);
