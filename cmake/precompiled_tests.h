// Precompiled for every test program (cmake/OrvanPch.cmake): what the widget folders share, and
// Qt Test.
#pragma once

#include "precompiled_widgets.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
