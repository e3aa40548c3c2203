// Small column-major 4x4 matrix helpers, for predicting what GL should
// hold without asking GL.
#ifndef VELSIDRA_TESTS_MATRIX_H
#define VELSIDRA_TESTS_MATRIX_H

#include <array>
#include <cmath>

using Matrix = std::array<double, 16>;

inline Matrix identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

inline Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix m{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + row] * b[col * 4 + k];
            }
            m[col * 4 + row] = sum;
        }
    }
    return m;
}

inline Matrix translation(double x, double y, double z)
{
    Matrix m = identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Rotation by `degrees` about the x (axis 0) or y (axis 1) axis.
inline Matrix rotation(double degrees, int axis)
{
    double r = degrees * M_PI / 180.0;
    double c = std::cos(r);
    double s = std::sin(r);
    Matrix m = identity();
    if (axis == 0) {
        m[5] = c;
        m[6] = s;
        m[9] = -s;
        m[10] = c;
    } else {
        m[0] = c;
        m[2] = -s;
        m[8] = s;
        m[10] = c;
    }
    return m;
}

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
