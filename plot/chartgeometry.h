#pragma once

// Where the parts of a chart lie, in pixels from its edges. The painting, the axis
// lengths and the curve's clip are all derived from these.
namespace ChartGeometry {

// The top of the plot area and the upper end of the y axis.
inline constexpr int PlotTop = 5;
// The x axis line lies this far above the bottom edge; the x labels below it.
inline constexpr int AxisFromBottom = 21;
// A curve below the y range shows this far below the x axis line before it is cut.
inline constexpr int CurveBelowAxis = 4;
inline constexpr int ClipFromBottom = AxisFromBottom - CurveBelowAxis;
// The y axis covers every row from its top to the x axis line, both included.
inline constexpr int YAxisShortening = AxisFromBottom + PlotTop - 1;
// Baselines: the x labels near the bottom edge, the x unit text just above the axis.
inline constexpr int XLabelBaselineFromBottom = 5;
inline constexpr int XUnitBaselineFromBottom = AxisFromBottom + CurveBelowAxis;

} // namespace ChartGeometry
