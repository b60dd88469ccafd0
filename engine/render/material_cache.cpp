// The material cache: 1,024 reference-counted entries looked up by name.
#include "engine/render/material.h"

CMaterialCacheEntry* CMaterialCache::cacheList[kMaterialCacheSize];
int CMaterialCache::cacheUsedCount = 0;
bool CMaterialCache::materialCacheInitted = false;
CMaterialCacheEntry* CMaterialCache::stockMaterialList[eStockMaterial_Count];

void CMaterialCache::init()
{
}

void CMaterialCache::kill()
{
}

CMaterial* CMaterialCache::loadByName(const char*, int, String&)
{
    return nullptr;
}

CMaterial* CMaterialCache::loadByName(const char*, int, char*, int)
{
    return nullptr;
}

CMaterial* CMaterialCache::loadBinary(CInStream&, int)
{
    return nullptr;
}

void CMaterialCache::addReference(CMaterial*)
{
}

void CMaterialCache::removeReference(CMaterial*)
{
}

void CMaterialCache::removeUnused(bool)
{
}

CMaterial* CMaterialCache::getStockMaterial(EStockMaterial which)
{
    return (which >= 0 && which < eStockMaterial_Count) ? stockMaterialList[which] : nullptr;
}

void CMaterialCache::cacheStockMaterials()
{
}

void CMaterialCache::packageHandler__mat(int, const char*, CInStream&)
{
}

CMaterialCacheEntry* CMaterialCache::findByName(const char*)
{
    return nullptr;
}
