(function (global) {
  'use strict';

  // The kept library's images as the viewer page shows them: each is read from the library only
  // when it comes near the window, once however often it is shown, and its object URL goes into
  // the page's state through the page's commit. Nothing happens while it loads; the page makes its
  // one instance, and the watchers are made with it. Published as the one global Q7ViewerImages.

  const { escapeHtml, plainObject } = global.Q7ViewerRules;

  /**
   * The kept images of a page: `library` the store (library.js) or null, `state` the page's state
   * (read only: its mediaURLs and keptImages) and `commitImageURL(key, url)` the commit that
   * records an image's URL.
   */
  function create({ library, state, commitImageURL }) {
    // Kept images being read, by key, so an image shown twice at once is read once.
    const readingImages = new Map();

    /**
     * The attribute that shows an item's image in markup: its URL when the page has one, else the
     * key of a kept image, which gets its URL when it is shown (showKeptImages).
     */
    function imageAttribute(name, item) {
      const url = state.mediaURLs.get(item.imageKey);
      return url !== undefined ? name + '="' + escapeHtml(url) + '"' : 'data-kept="' + escapeHtml(item.imageKey) + '"';
    }

    /** The URL of a kept image, read from the library the first time; '' when it cannot be read. */
    function keptImageURL(key) {
      if (state.mediaURLs.has(key)) return Promise.resolve(state.mediaURLs.get(key));
      if (!state.keptImages.has(key) || library === null) return Promise.resolve('');
      if (!readingImages.has(key)) {
        const held = state.keptImages.get(key);
        const reading = library.image(held.keptId, held.path).catch(() => null).then((blob) => {
          readingImages.delete(key);
          // A package forgotten meanwhile no longer gives this key its image.
          if (blob === null || state.keptImages.get(key) !== held) return '';
          if (!state.mediaURLs.has(key)) commitImageURL(key, URL.createObjectURL(blob));
          return state.mediaURLs.get(key);
        });
        readingImages.set(key, reading);
      }
      return readingImages.get(key);
    }

    function showKeptImage(element) {
      const key = element.getAttribute('data-kept');
      keptImageURL(key).then((url) => {
        if (url === '' || element.getAttribute('data-kept') !== key) return;
        element.removeAttribute('data-kept');
        element.setAttribute(element.tagName === 'A' ? 'href' : 'src', url);
      });
    }

    // Kept images are read as they come near the window, not all at once: one watcher for the
    // gallery's tiles, one for the cards' photos, so redrawing one list leaves the other watched.
    function imageWatcher() {
      if (typeof global.IntersectionObserver !== 'function') return null;
      const watcher = new global.IntersectionObserver((entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          watcher.unobserve(entry.target);
          showKeptImage(entry.target);
        }
      }, { rootMargin: '600px 0px' });
      return watcher;
    }
    const galleryWatcher = imageWatcher();
    const cardWatcher = imageWatcher();

    /** Gives the kept images in a container their URLs: at once, or each as it comes into view. */
    function showKeptImages(container, now, watcher = galleryWatcher) {
      for (const element of container.querySelectorAll('[data-kept]')) {
        if (now || watcher === null) showKeptImage(element);
        else watcher.observe(element);
      }
    }

    /** Gives the kept photos of cards in a container their URLs as each comes into view. */
    function showCardImages(container) {
      showKeptImages(container, false, cardWatcher);
    }

    /** Gives one card's kept photo its URL once the card nears the window. */
    function watchCardPhoto(photo) {
      if (cardWatcher === null) showKeptImage(photo);
      else cardWatcher.observe(photo);
    }

    /** Stops watching the gallery's tiles, before they are drawn again. */
    function forgetGalleryImages() {
      if (galleryWatcher !== null) galleryWatcher.disconnect();
    }

    /** A card's photo: the attribute that shows the record's first preserved image, or null. */
    function cardPhoto(shown) {
      if (shown.length === 0) return null;
      const key = plainObject(shown[0]).imageKey;
      const url = state.mediaURLs.get(key);
      return url !== undefined ? ['src', url] : ['data-kept', key];
    }

    return Object.freeze({ imageAttribute, showKeptImages, showCardImages, watchCardPhoto, forgetGalleryImages, cardPhoto });
  }

  global.Q7ViewerImages = Object.freeze({ create });
}(typeof window !== 'undefined' ? window : globalThis));
