// Keeps the routers page current: every few seconds it fetches /api/routers and copies
// the texts and graphs the exporter wrote for each router into the page. The exporter
// formats every value, so this script only places texts, always through textContent:
// a router's texts stay text, whatever they hold.
"use strict";

const RefreshMs = 2000;

// Sets every element under `root` that names a text with data-text to that text.
function fillTexts(root, texts) {
    for (const element of root.querySelectorAll("[data-text]")) {
        const text = texts[element.dataset.text];
        if (text !== undefined)
            element.textContent = text;
    }
}

function fillGraphs(card, graphs) {
    for (const figure of card.querySelectorAll("figure[data-graph]")) {
        const graph = graphs[figure.dataset.graph];
        if (graph === undefined)
            continue;
        figure.querySelector("polyline").setAttribute("points", graph.points);
        figure.querySelector("[data-scale]").textContent = graph.scale;
    }
}

// The card of a router: the one the page shows for it, or a new one from the page's
// template.
function cardFor(address, shownCards) {
    const shown = shownCards.get(address);
    if (shown !== undefined)
        return shown;
    const template = document.querySelector("template.router-template");
    const card = template.content.firstElementChild.cloneNode(true);
    card.dataset.router = address;
    return card;
}

function showRouters(routers) {
    const cards = document.querySelector(".routers");
    const shownCards = new Map();
    for (const card of cards.children)
        shownCards.set(card.dataset.router, card);
    const shown = [];
    for (const router of routers) {
        const card = cardFor(router.address, shownCards);
        card.dataset.connected = router.connected;
        card.dataset.grade = router.snr_grade;
        fillTexts(card, router.shown.texts);
        fillGraphs(card, router.shown.graphs);
        shown.push(card);
    }
    // In the document's order; the cards of routers no longer held go.
    cards.replaceChildren(...shown);
    document.querySelector(".empty").hidden = routers.length > 0;
}

function showDocument(document_) {
    fillTexts(document.querySelector("header.page"), document_.texts);
    fillTexts(document.querySelector(".exporter"), document_.texts);
    showRouters(document_.routers);
}

async function refresh() {
    let offline = false;
    try {
        const response = await fetch("/api/routers", { cache: "no-store" });
        if (!response.ok)
            throw new Error(`status ${response.status}`);
        showDocument(await response.json());
    } catch (error) {
        offline = true;
    }
    document.querySelector(".offline").hidden = !offline;
    setTimeout(refresh, RefreshMs);
}

setTimeout(refresh, RefreshMs);
