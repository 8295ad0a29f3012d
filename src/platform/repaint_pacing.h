#pragma once
// A window repaints what changed at most every `intervalMs`: a change that comes
// sooner after the last repaint is shown together with the ones that follow it,
// when the interval is up. A change after a quiet spell shows at once. Window
// exposure and explicit repaint() calls are not held back.
class QWidget;

void pace_repaints(QWidget* window, int intervalMs);
