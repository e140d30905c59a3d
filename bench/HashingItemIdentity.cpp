// The item identities of the product, computed as it does, while its ItemDigest is left to
// UnhashedItemDigest.cpp: the digest's class takes another name in this unit only, so the
// identities still hash and the bench's unhashed cli offers the same items as the product.
#define ItemDigest HashingItemDigest
#include "transfer/ItemIdentity.cpp"
#undef ItemDigest
