// Keeps the routers page current: every few seconds it asks /api/routers for what the
// page shows, and no more: the summary, the stretch of the list on screen (in the order,
// and through the search and filters, chosen), and the cards with graphs of the routers
// opened, or of the first few lines. The exporter formats every value, so this script
// only places texts, always through textContent: a router's texts stay text, whatever
// they hold.
"use strict";

const RefreshMs = 2000;
const SearchPauseMs = 300;

const main = document.querySelector("main");
// The page's bounds, as the exporter sets them.
const layout = {
    rows: Number(main.dataset.rows),
    cardsForEveryRouter: Number(main.dataset.cardsForEveryRouter),
    firstCards: Number(main.dataset.firstCards),
    maxCards: Number(main.dataset.maxCards),
};
const view = { sort: "worst", order: "asc", offset: 0, state: "", grade: "", search: "" };
// The routers whose cards were opened, the longest open first.
const opened = new Set();
let routersHeld = Number(document.querySelector("[data-text=fleet_routers]").textContent);
let matched = 0;
let timer;
let latest = 0;

// Sets every element under `root` that names a text with data-text to that text.
function fillTexts(root, texts) {
    for (const element of root.querySelectorAll("[data-text]")) {
        const text = texts[element.dataset.text];
        if (text !== undefined && element.textContent !== text)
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

function marked(element, router) {
    element.dataset.router = router.address;
    element.dataset.connected = router.connected;
    element.dataset.grade = router.snr_grade;
}

function everyCard() {
    return routersHeld <= layout.cardsForEveryRouter;
}

function listQuery() {
    const query = new URLSearchParams({ sort: view.sort, order: view.order,
                                        offset: view.offset });
    query.set("limit", everyCard() ? layout.cardsForEveryRouter : layout.rows);
    if (everyCard())
        query.set("graphs", "1");
    for (const filter of ["state", "grade", "search"]) {
        if (view[filter] !== "")
            query.set(filter, view[filter]);
    }
    return query;
}

async function fetchDocument(query) {
    const response = await fetch("/api/routers?" + query, { cache: "no-store" });
    if (!response.ok)
        throw new Error(`status ${response.status}`);
    return response.json();
}

// The lines of the table, reused from one refresh to the next.
function showRows(routers) {
    const body = document.querySelector("table.fleet tbody");
    const template = document.querySelector("template.row-template").content.querySelector("tr");
    while (body.rows.length > routers.length)
        body.lastElementChild.remove();
    while (body.rows.length < routers.length)
        body.append(template.cloneNode(true));
    routers.forEach((router, i) => {
        const row = body.rows[i];
        marked(row, router);
        fillTexts(row, router.shown.texts);
        const open = row.querySelector("button.open");
        open.disabled = false;
        open.setAttribute("aria-pressed", opened.has(router.address));
        open.textContent = opened.has(router.address) ? "Hide" : "Show";
    });
}

function showCards(routers) {
    const cards = document.querySelector(".routers");
    const shownCards = new Map();
    for (const card of cards.children)
        shownCards.set(card.dataset.router, card);
    const template = document.querySelector("template.router-template").content;
    const shown = routers.map((router) => {
        const card = shownCards.get(router.address)
            || template.firstElementChild.cloneNode(true);
        marked(card, router);
        fillTexts(card, router.shown.texts);
        fillGraphs(card, router.shown.graphs);
        return card;
    });
    cards.replaceChildren(...shown);
}

function showList(document_) {
    fillTexts(document.querySelector("header.page"), document_.texts);
    fillTexts(document.querySelector(".exporter"), document_.texts);
    fillTexts(document.querySelector(".summary"), document_.summary.texts);
    fillTexts(document.querySelector(".stretch"), document_);
    routersHeld = document_.summary.routers;
    main.dataset.everyCard = everyCard();
    matched = document_.matched;
    document.querySelector(".empty").hidden = routersHeld > 0;
    document.querySelector("button.previous").disabled = view.offset === 0;
    document.querySelector("button.next").disabled =
        view.offset + document_.routers.length >= matched;
    showRows(document_.routers);
}

// The routers that get a card, past the fleet where every one has: those opened, or
// else the first lines of the list.
function cardedAddresses(routers) {
    if (opened.size > 0)
        return Array.from(opened);
    return routers.slice(0, layout.firstCards).map((router) => router.address);
}

async function refresh() {
    clearTimeout(timer);
    const mine = ++latest;
    let offline = false;
    try {
        const list = await fetchDocument(listQuery());
        let cards = list.routers;
        if (!everyCard() || list.summary.routers > layout.cardsForEveryRouter) {
            const addresses = cardedAddresses(list.routers);
            cards = addresses.length === 0 ? [] : (await fetchDocument(new URLSearchParams({
                address: addresses.join(","), graphs: "1", limit: layout.maxCards,
            }))).routers;
        }
        // A refresh asked for since has the newer view.
        if (mine !== latest)
            return;
        showList(list);
        showCards(cards);
    } catch (error) {
        offline = true;
    }
    if (mine !== latest)
        return;
    document.querySelector(".offline").hidden = !offline;
    timer = setTimeout(refresh, RefreshMs);
}

function showSort() {
    for (const header of document.querySelectorAll("table.fleet th[data-sort]")) {
        if (header.dataset.sort === view.sort)
            header.setAttribute("aria-sort", view.order === "asc" ? "ascending" : "descending");
        else
            header.removeAttribute("aria-sort");
    }
}

function sortBy(column) {
    if (view.sort === column) {
        view.order = view.order === "asc" ? "desc" : "asc";
    } else {
        view.sort = column;
        view.order = "asc";
    }
    view.offset = 0;
    showSort();
    refresh();
}

function toggleCard(address) {
    if (opened.has(address)) {
        opened.delete(address);
    } else {
        opened.add(address);
        // The longest open closes first.
        if (opened.size > layout.maxCards)
            opened.delete(opened.values().next().value);
    }
    refresh();
}

function filter(form) {
    for (const name of ["state", "grade", "search"])
        view[name] = form.elements[name].value.trim();
    view.offset = 0;
    refresh();
}

function start() {
    for (const header of document.querySelectorAll("table.fleet th[data-sort]")) {
        const button = header.querySelector("button");
        button.disabled = false;
        button.addEventListener("click", () => sortBy(header.dataset.sort));
    }
    document.querySelector("table.fleet tbody").addEventListener("click", (event) => {
        const button = event.target.closest("button.open");
        if (button !== null)
            toggleCard(button.closest("tr").dataset.router);
    });
    for (const button of document.querySelectorAll("table.fleet button.open"))
        button.disabled = false;
    const form = document.querySelector("form.filters");
    form.hidden = false;
    form.addEventListener("submit", (event) => event.preventDefault());
    form.addEventListener("change", () => filter(form));
    let pause;
    form.elements.search.addEventListener("input", () => {
        clearTimeout(pause);
        pause = setTimeout(() => filter(form), SearchPauseMs);
    });
    document.querySelector("button.previous").addEventListener("click", () => {
        view.offset = Math.max(0, view.offset - layout.rows);
        refresh();
    });
    document.querySelector("button.next").addEventListener("click", () => {
        view.offset += layout.rows;
        refresh();
    });
    timer = setTimeout(refresh, RefreshMs);
}

start();
