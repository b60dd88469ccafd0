// CGizmoList: the fixed lists the gizmos and their managers keep (the
// actors that show a gizmo, the gizmos a manager serves): pointers in the
// order they came, each at most once, at most N; removal closes the gap.
#pragma once

#include <cstdint>

template <class T, int N> class CGizmoList
{
public:
    int count() const { return mCount; }
    bool isFull() const { return mCount >= N; }
    T* operator[](int i) const { return i >= 0 && i < mCount ? mItems[i] : nullptr; }
    bool contains(const T* item) const
    {
        for (int i = 0; i < mCount; ++i)
            if (mItems[i] == item)
                return true;
        return false;
    }
    // False for null, an item already listed, or a full list.
    bool add(T* item)
    {
        if (!item || isFull() || contains(item))
            return false;
        mItems[mCount++] = item;
        return true;
    }
    // False when the item was not listed.
    bool remove(const T* item)
    {
        for (int i = 0; i < mCount; ++i) {
            if (mItems[i] != item)
                continue;
            for (int j = i + 1; j < mCount; ++j)
                mItems[j - 1] = mItems[j];
            mItems[--mCount] = nullptr;
            return true;
        }
        return false;
    }
    void clear()
    {
        for (T*& item : mItems)
            item = nullptr;
        mCount = 0;
    }

private:
    int32_t mCount = 0;
    T* mItems[N] = {};
};
