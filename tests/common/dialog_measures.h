#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

// The setup dialog as its author measured it at 96 dpi on a screen of this size: its inside on
// the screen where no window manager frames it, and the count label, white border included,
// within it.
const QSize DialogScreen(1280, 800);
const QRect DialogOutline(73, 105, 491, 225);
const QRect CountBoxInDialog(QPoint(88, 140), QPoint(224, 164));
// Left of the digits, so dark red whatever the count.
const QPoint InsideCountBoxInDialog(92, 152);
const QColor DarkRed(128, 0, 0);
