#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace GAME {

// A block of elements over three indices; element (i, j, k) lies at
// i + sizeX * (j + sizeY * k), so the first index runs fastest. The grid
// region keeps its cells, marks and fields in these. One thread at a time.
template <class T> class Array3D
{
public:
    Array3D() = default;
    virtual ~Array3D() = default;

    int GetSizeX() const { return m_sizeX; }
    int GetSizeY() const { return m_sizeY; }
    int GetSizeZ() const { return m_sizeZ; }
    bool Contains(int i, int j, int k) const
    {
        return i >= 0 && j >= 0 && k >= 0 && i < m_sizeX && j < m_sizeY && k < m_sizeZ;
    }
    // The index must lie inside (Contains).
    T& operator()(int i, int j, int k) { return m_data[Index(i, j, k)]; }
    T const& operator()(int i, int j, int k) const { return m_data[Index(i, j, k)]; }
    std::vector<T>& GetData() { return m_data; }
    std::vector<T> const& GetData() const { return m_data; }

    // New elements take `fill`; old ones stay where they fit, except that the
    // layers along the second index move up by its growth (new layers 0 to
    // growth - 1 are filled); a shrink drops the layers at and above the new
    // size.
    void Resize(int a, int b, int c, T const& fill)
    {
        a = a > 0 ? a : 0;
        b = b > 0 ? b : 0;
        c = c > 0 ? c : 0;
        std::vector<T> data(static_cast<size_t>(a) * static_cast<size_t>(b) * static_cast<size_t>(c), fill);
        int const shift = b > m_sizeY ? b - m_sizeY : 0;
        for (int k = 0; k < c && k < m_sizeZ; ++k) {
            for (int j = 0; j < m_sizeY && j + shift < b; ++j) {
                for (int i = 0; i < a && i < m_sizeX; ++i)
                    data[Offset(i, j + shift, k, a, b)] = std::move(m_data[Index(i, j, k)]);
            }
        }
        m_data = std::move(data);
        m_sizeX = a;
        m_sizeY = b;
        m_sizeZ = c;
    }

    // A quarter turn about the second axis: with the old first size A, the
    // sizes become (old third, old second, A) and element (a, j, b) is the
    // old (A - 1 - b, j, a).
    void Rotate()
    {
        int const a = m_sizeZ;
        int const b = m_sizeY;
        int const c = m_sizeX;
        std::vector<T> data(m_data.size());
        for (int z = 0; z < c; ++z) {
            for (int j = 0; j < b; ++j) {
                for (int x = 0; x < a; ++x)
                    data[Offset(x, j, z, a, b)] = std::move(m_data[Index(c - 1 - z, j, x)]);
            }
        }
        m_data = std::move(data);
        m_sizeX = a;
        m_sizeZ = c;
    }

private:
    static size_t Offset(int i, int j, int k, int sizeX, int sizeY)
    {
        return static_cast<size_t>(i) +
               static_cast<size_t>(sizeX) *
                   (static_cast<size_t>(j) + static_cast<size_t>(sizeY) * static_cast<size_t>(k));
    }
    size_t Index(int i, int j, int k) const { return Offset(i, j, k, m_sizeX, m_sizeY); }

    std::vector<T> m_data;
    int m_sizeX = 0;
    int m_sizeY = 0;
    int m_sizeZ = 0;
};

} // namespace GAME
