// A column-major 4x4 matrix, and the projection the viewer should ask of
// GLU, worked out without asking GL.
#ifndef VELSIDRA_TESTS_MATRIX_H
#define VELSIDRA_TESTS_MATRIX_H

#include <array>
#include <cmath>

using Matrix = std::array<double, 16>;

inline Matrix perspective(double fovyDegrees, double aspect, double zNear, double zFar)
{
    double f = 1.0 / std::tan(fovyDegrees * M_PI / 360.0);
    Matrix m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1;
    m[14] = 2 * zFar * zNear / (zNear - zFar);
    return m;
}

#endif
