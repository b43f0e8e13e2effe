// Precompiled for every file of the widget folders (cmake/OrvanPch.cmake): what the data folders
// share, and the Qt Widgets and Gui headers that most screens include.
#pragma once

#include "precompiled_core.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
